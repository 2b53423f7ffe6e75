#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

#include <json/value.h>

#include "file/dir.h"

using file_char_t = char16_t;

namespace EndpointBrowsing
{

// The listing item of the named entry of the directory (the directory itself for an empty name); a
// folder's size is the sum of the tree below it, walked until stop is set. Host errors are thrown unchanged.
Json::Value GetFileStats(const std::string& type, ri_dir& directory, const file_char_t* name,
                         const std::atomic_bool& stop);

// A new iterator of the folder, possibly at end of data already. Throws the folder's or iterator's error
// unchanged, or 0x40011 when the folder gave no iterator and no reason.
std::unique_ptr<i_dir::iterator> GetDirIterator(i_dir& folder);

// Throws the error a host object left after giving no result, taken out of it; 0x40011 at the tag when it
// left none, so that a missing result is never answered as a success.
[[noreturn]] void ThrowHostError(Common::ErrorHolder& object, const Common::LineTag& tag);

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
