/*
 * Turns a directory entry into a listing item and checks the folders and iterators that listings
 * start from. A host call can fail by returning null, with the reason left on the object that was
 * asked, or by returning an object that carries the error itself. The code therefore tests for
 * null before it reads the result's own error, and takes the error out of its holder to throw it.
 */
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"

#include "core/common/resources.h"
#include "core/include/file/dir_tree.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/endpoint_browsing/listing_state.h"
#include "ext/include/logging/log.h"

namespace
{

constexpr char kSource[] = "enterprise/rest_api/endpoint_browsing/file_listing";

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

[[noreturn]] void ThrowNotFound(const char* function, uint32_t line)
{
    Common::ThrowError(
        Common::Error::CreateWithWideMessage(File::kNotFound, Resources::GetText(7354), Tag(function, line)));
}

} // namespace

namespace EndpointBrowsing
{

std::unique_ptr<i_dir::iterator> GetDirIterator(i_dir& folder)
{
    std::unique_ptr<i_dir::iterator> iterator(folder.NewIterator());
    if (!iterator)
        ThrowHostError(folder, Tag("GetDirIterator", 142));
    const uint32_t code = iterator->Get().Code();
    // End of data is let through, so that an empty folder gives an iterator with nothing to read
    // and not an error.
    if (code != 0 && code != File::kEndOfData)
        Common::ThrowError(iterator->Take());
    return iterator;
}

void ThrowHostError(Common::ErrorHolder& object, const Common::LineTag& tag)
{
    if (object.Get().Failed())
        Common::ThrowError(object.Take());
    Common::ThrowError(Common::Error::CreateWithWideMessage(File::kNotFound, Resources::GetText(7354), tag));
}

Json::Value GetFileStats(const std::string& type, ri_dir& directory, const file_char_t* name,
                         const std::atomic_bool& stop)
{
    Logging::Section section("rest_api", 1, Common::MakeLineTag(kSource, "GetFileStats", 52));
    section.Enter();
    // Only an empty name means the directory itself; a null name goes to StatEntry.
    const bool self = name && *name == 0;
    std::unique_ptr<i_dir::iterator> entry(self ? directory.StatSelf() : directory.StatEntry(name));
    if (!entry)
        ThrowHostError(directory, Tag("GetFileStats", 56));
    if (entry->Get().Code() != 0)
        Common::ThrowError(entry->Take());

    std::string path;
    if (const char16_t* own = directory.GetPath())
        Strings::Utf16ToUtf8(path, own);
    std::string entryName;
    if (const char16_t* text = entry->GetName())
        Strings::Utf16ToUtf8(entryName, text);
    // The name is appended with nothing in between: "/home/" and "docs" give "/home/docs". For the
    // directory itself its own path is already complete.
    if (!self)
        path += entryName;
    const uint32_t fileType = entry->GetType();
    const char separator = static_cast<char>(directory.GetSeparator() & 0xFF);
    // Folders (types above 127) end in one separator, so "/home/docs" becomes "/home/docs/". The
    // empty test must come first, as back() needs a character.
    if (fileType > 127 && (path.empty() || path.back() != separator))
        path += separator;
    uint64_t size = entry->GetSize();
    if (fileType > 127)
    {
        FileManagement::DirectoryStatisticCollector collector;
        if (self)
            FileManagement::VisitDirectoryTree(directory, collector, stop);
        else
        {
            std::unique_ptr<ri_dir> folder(directory.OpenEntry(*entry));
            if (!folder)
                ThrowHostError(directory, Tag("GetFileStats", 78));
            FileManagement::VisitDirectoryTree(*folder, collector, stop);
        }
        size = collector.GetSize();
    }
    return MakeItemJson(type, fileType, entryName, path, size);
}

} // namespace EndpointBrowsing

namespace Detail
{

// Only looks at the folder; the CheckExists template owns it and releases it when this throws.
// Type 127 is refused, 128 accepted.
void CheckFolderExists(i_dir* folder)
{
    if (!folder)
        ThrowNotFound("CheckExists", 110);
    std::unique_ptr<i_dir::iterator> self(folder->StatSelf());
    if (!self)
        EndpointBrowsing::ThrowHostError(*folder, Tag("CheckExists", 113));
    if (self->Get().Code() != 0)
        Common::ThrowError(self->Take());
    if (self->GetType() <= 127)
        ThrowNotFound("CheckExists", 117);
}

} // namespace Detail
