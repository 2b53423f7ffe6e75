#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "core/common/error.h"
#include "core/common/line_tag.h"
#include "core/common/resources.h"
#include "core/common/string.h"

// The host's directory objects. Every directory and iterator keeps its last error in its virtual
// Common::ErrorHolder base; a failing operation returns null (or nothing) and leaves the error there.
// Paths and names are NUL-terminated UTF-16 texts; returned objects are owned by the caller.
// Directories are disposed of with Release (the deleters below), iterators with delete.

namespace File
{

constexpr uint32_t kEndOfData = 0x40002;
constexpr uint32_t kNotSupported = 0x4000E;
constexpr uint32_t kNotFound = 0x40011;
constexpr uint32_t kAlreadyExists = 0x40013;
constexpr uint32_t kAccessDenied = 0x40014;

// A four-character control code as the first 64 bits of a control request: the bytes, then zeros.
constexpr uint64_t ControlCode(const char (&code)[5])
{
    return uint64_t(uint8_t(code[0])) | uint64_t(uint8_t(code[1])) << 8 | uint64_t(uint8_t(code[2])) << 16 |
           uint64_t(uint8_t(code[3])) << 24;
}

constexpr uint64_t kSetPasswordCode = ControlCode("SPWD");

// The "SPWD" control request: the credentials for a path below the directory. Lives only for the call.
struct SetPasswordRequest
{
    uint64_t code = kSetPasswordCode;
    const char16_t* user = nullptr;
    const char16_t* password = nullptr;
    const char16_t* path = nullptr;
    uint8_t flag = 0;
};

constexpr uint64_t kVolumeIdCode = ControlCode("GVSI");
constexpr uint64_t kFileSystemCode = ControlCode("GFST");

// The "GVSI" control request of a drive entry: the id of the backed-up volume it holds, empty when none.
struct VolumeIdRequest
{
    uint64_t code = kVolumeIdCode;
    std::string volumeId;
};

// The "GFST" control request of a drive entry: the name of its file system, empty when unknown.
struct FileSystemRequest
{
    uint64_t code = kFileSystemCode;
    Common::String fileSystem;
};

// The answer of objects without special directories or control requests: 0x4000E left in the holder.
inline void StoreNotSupported(Common::ErrorHolder& holder, const char* function, uint32_t line)
{
    holder.Set(Common::Error::CreateWithWideMessage(kNotSupported, Resources::GetText(7386),
                                                    Common::MakeLineTag("core/include/file/dir", function, line)));
}

} // namespace File

class i_dir : public virtual Common::ErrorHolder
{
public:
    class iterator;

    // u"." opens the directory itself again.
    virtual i_dir* OpenSubdir(const char16_t* path) = 0;
    // The entry an iterator or entry object stands on, opened as a directory.
    virtual i_dir* OpenEntry(const iterator& entry) = 0;
    // The directory holding the entry that path names; path is advanced to the entry's own name.
    virtual i_dir* OpenContainer(const char16_t*& path) = 0;
    virtual i_dir* OpenSpecialDir(uint32_t /*type*/)
    {
        File::StoreNotSupported(*this, "OpenSpecialDir", 334);
        return nullptr;
    }
    // Positioned on the first entry; at end of data at once for an empty directory.
    virtual iterator* NewIterator() = 0;
    // An entry object (an iterator on that one entry).
    virtual iterator* StatEntry(const char16_t* name) = 0;
    virtual iterator* StatSelf() = 0;
    virtual const char16_t* GetPath() const { return nullptr; }
    virtual bool IsSeparator(char16_t unit) const { return unit == u'/' || unit == u'\\'; }
    virtual char16_t GetSeparator() const { return u'\\'; }
    // A control request whose first 64 bits are its four-character code.
    virtual void IOCTL(void* /*request*/)
    {
        File::StoreNotSupported(*this, "IOCTL", 194);
    }
    virtual void Release() = 0;

protected:
    ~i_dir() override = default;
};

class i_dir::iterator : public virtual Common::ErrorHolder
{
public:
    ~iterator() override = default;
    // Past the last entry the iterator holds 0x40002.
    virtual void Next() = 0;
    // Valid until the next move.
    virtual const char16_t* GetName() const = 0;
    virtual uint64_t GetSize() const = 0;
    virtual uint32_t GetType() const = 0;
    virtual const char16_t* GetLinkTarget() const { return nullptr; }
    // Time of the last change as the host counts it; 0 when unknown.
    virtual uint64_t GetLastChange() const { return 0; }
    // The entry's mode bits; 0xFFFFFFFF when there are none.
    virtual uint32_t GetMode() const { return 0xFFFFFFFFu; }
};

// The readable directory.
class ri_dir : public i_dir
{
public:
    ri_dir* OpenSubdir(const char16_t* path) override = 0;
    ri_dir* OpenEntry(const iterator& entry) override = 0;
    ri_dir* OpenContainer(const char16_t*& path) override = 0;
    ri_dir* OpenSpecialDir(uint32_t /*type*/) override
    {
        File::StoreNotSupported(*this, "OpenSpecialDir", 334);
        return nullptr;
    }

protected:
    ~ri_dir() override = default;
};

// The write side of a read/write directory; failures appear in the directory's last error.
class o_dir : public virtual Common::ErrorHolder
{
public:
    virtual void DeleteFile(const char16_t* name) = 0;
    virtual void RenameEntry(const char16_t* from, const char16_t* to) = 0;
    virtual void MakeFolder(const char16_t* name, uint32_t flags) = 0;
    // u"." removes this directory itself.
    virtual void RemoveFolder(const char16_t* name) = 0;

protected:
    ~o_dir() override = default;
};

// The read/write directory.
class rio_dir : public ri_dir, public o_dir
{
public:
    rio_dir* OpenSubdir(const char16_t* path) override = 0;
    rio_dir* OpenEntry(const iterator& entry) override = 0;
    rio_dir* OpenContainer(const char16_t*& path) override = 0;
    rio_dir* OpenSpecialDir(uint32_t /*type*/) override
    {
        File::StoreNotSupported(*this, "OpenSpecialDir", 334);
        return nullptr;
    }

protected:
    ~rio_dir() override = default;
};

// Owners hold directories in std::unique_ptr / std::shared_ptr; disposal is the object's Release.
namespace std
{
template <>
struct default_delete<i_dir>
{
    default_delete() = default;
    template <typename Dir, typename = enable_if_t<is_convertible_v<Dir*, i_dir*>>>
    default_delete(const default_delete<Dir>&) noexcept
    {
    }
    void operator()(i_dir* dir) const { dir->Release(); }
};
template <>
struct default_delete<ri_dir>
{
    default_delete() = default;
    template <typename Dir, typename = enable_if_t<is_convertible_v<Dir*, ri_dir*>>>
    default_delete(const default_delete<Dir>&) noexcept
    {
    }
    void operator()(ri_dir* dir) const { dir->Release(); }
};
template <>
struct default_delete<rio_dir>
{
    void operator()(rio_dir* dir) const { dir->Release(); }
};
} // namespace std
