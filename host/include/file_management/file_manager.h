#pragma once

#include <cstdint>
#include <memory>

#include "file/dir.h"

namespace FileManagement
{

constexpr uint32_t kFileManagerComponentId = 146;

// The host's file manager (component 146): opens the roots of endpoint browsing. Each gives an owned
// directory, or none when the host has no such root.
class FileManagerInternal
{
public:
    virtual ~FileManagerInternal() = default;
    virtual std::unique_ptr<rio_dir> OpenLocalRoot() const = 0;
    virtual std::unique_ptr<rio_dir> OpenSmbRoot() const = 0;
    virtual std::unique_ptr<rio_dir> OpenNfsRoot() const = 0;
};

} // namespace FileManagement
