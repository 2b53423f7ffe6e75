/*
 * Presents a fixed list of drives as a read-only folder. NewDrivesFolder creates the folder, and
 * NewIterator gives an iterator that walks its own copy of the entries. Other folder operations
 * are refused: they record kNotSupported on the folder and return null where they return a
 * pointer. The end of the list is likewise recorded as an error, kEndOfData, on the iterator.
 */
#include "services/files/drives_folder.h"

namespace StandIn
{
namespace
{

class DrivesIterator : public i_dir::iterator
{
public:
    // Checking here puts an iterator over an empty list at its end before the first Next.
    explicit DrivesIterator(std::vector<DriveEntry> entries) : entries_(std::move(entries)) { Check(); }

    void Next() override
    {
        // The position stops at the entry count, so further calls to Next stay at the end and
        // report it again.
        if (position_ < entries_.size())
            ++position_;
        Check();
    }
    // The pointer refers to the iterator's own entry and is valid while the iterator lives; at the
    // end it is null.
    const char16_t* GetName() const override { return Current() ? Current()->name.c_str() : nullptr; }
    uint64_t GetSize() const override { return 0; }
    uint32_t GetType() const override { return Current() ? Current()->type : 0; }

private:
    const DriveEntry* Current() const { return position_ < entries_.size() ? &entries_[position_] : nullptr; }
    void Check()
    {
        if (!Current())
            Set(Common::Error::Create(File::kEndOfData, Common::MakeLineTag("host/services/drives_folder", "Next", 0)));
    }

    std::vector<DriveEntry> entries_;
    std::size_t position_ = 0;
};

class DrivesFolder : public rio_dir
{
public:
    DrivesFolder(std::vector<DriveEntry> entries, std::u16string path)
        : entries_(std::move(entries)), path_(std::move(path))
    {
    }

    rio_dir* OpenSubdir(const char16_t*) override { return Refuse("OpenSubdir"); }
    rio_dir* OpenEntry(const iterator&) override { return Refuse("OpenEntry"); }
    rio_dir* OpenContainer(const char16_t*&) override { return Refuse("OpenContainer"); }
    // The iterator copies the entries, so it does not depend on the folder staying alive.
    iterator* NewIterator() override { return new DrivesIterator(entries_); }
    iterator* StatEntry(const char16_t*) override
    {
        Refuse("StatEntry");
        return nullptr;
    }
    iterator* StatSelf() override
    {
        Refuse("StatSelf");
        return nullptr;
    }
    const char16_t* GetPath() const override { return path_.c_str(); }
    char16_t GetSeparator() const override { return u'/'; }
    // The folder must have been made with new, and must not be used after this call.
    void Release() override { delete this; }
    void DeleteFile(const char16_t*) override { Refuse("DeleteFile"); }
    void RenameEntry(const char16_t*, const char16_t*) override { Refuse("RenameEntry"); }
    void MakeFolder(const char16_t*, uint32_t) override { Refuse("MakeFolder"); }
    void RemoveFolder(const char16_t*) override { Refuse("RemoveFolder"); }

private:
    // Returns null as a folder pointer so that the Open methods can return it directly; the Stat
    // methods return their own null, as their type differs.
    rio_dir* Refuse(const char* function)
    {
        Set(Common::Error::Create(File::kNotSupported, Common::MakeLineTag("host/services/drives_folder", function, 0)));
        return nullptr;
    }

    const std::vector<DriveEntry> entries_;
    const std::u16string path_;
};

} // namespace

rio_dir* NewDrivesFolder(std::vector<DriveEntry> entries, std::u16string rootPath)
{
    // The caller ends the folder's life with Release.
    return new DrivesFolder(std::move(entries), std::move(rootPath));
}

} // namespace StandIn
