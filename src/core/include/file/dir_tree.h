#pragma once

#include <atomic>
#include <cstdint>

#include "core/common/error.h"
#include "file/dir.h"

namespace FileManagement
{

// Receives every entry a tree walk meets; false stops the walk.
class DirectoryVisitor
{
public:
    virtual bool Visit(i_dir& directory, i_dir::iterator& entry) = 0;
    virtual ~DirectoryVisitor() = default;
};

// Sums the sizes of regular files and symbolic links.
class DirectoryStatisticCollector : public DirectoryVisitor
{
public:
    bool Visit(i_dir& directory, i_dir::iterator& entry) override;
    uint64_t GetSize() const { return size_; }

private:
    uint64_t size_ = 0;
};

// Depth first below start (not visiting start itself), each folder's entry before its contents; every
// folder kind is entered, links (150, 151) once per target text; folders that cannot be opened or listed
// are skipped. Stops when stop is set. Reports nothing.
void VisitDirectoryTree(i_dir& start, DirectoryVisitor& visitor, const std::atomic_bool& stop);

} // namespace FileManagement

namespace File
{

// Removes everything below start and then start itself (unless keepStart), going on after failures; the
// first failure is returned. Links are removed, never entered; other special folder kinds are left.
Common::Error RemoveDirectoryTree(rio_dir& start, bool keepStart);

} // namespace File
