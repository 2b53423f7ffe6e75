#pragma once

#include <memory>
#include <type_traits>

#include "file/dir.h"

namespace EndpointBrowsing
{

// A new iterator of the folder, possibly at end of data already. Throws the folder's or iterator's error
// unchanged, or 0x40011 when the folder gave no iterator and no reason.
std::unique_ptr<i_dir::iterator> GetDirIterator(i_dir& folder);

} // namespace EndpointBrowsing

namespace Detail
{
// Throws unless the folder exists and is of a folder kind; null throws 0x40011.
void CheckFolderExists(i_dir* folder);
} // namespace Detail

// The folder when it exists and is of a folder kind (type above 127); throws otherwise, releasing it.
template <typename Dir, typename = std::enable_if_t<std::is_base_of_v<i_dir, Dir>>>
std::unique_ptr<Dir> CheckExists(std::unique_ptr<Dir>&& folder)
{
    std::unique_ptr<Dir> owned = std::move(folder);
    Detail::CheckFolderExists(owned.get());
    return owned;
}
