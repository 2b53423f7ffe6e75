/*
 * Replaces files whole and reads and writes JSON. WriteFileAtomically goes through a temporary
 * file, a sync, a rename and a sync of the folder, and throws at the step that fails, while
 * ReadJsonFile and ParseJsonText report by return value and text. The JsonRead readers pick single
 * members out of a parsed object; they all go through Member, which makes an absent member and a
 * null look the same.
 */
#include "services/store/json_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <json/json.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/strings/strings.h"

namespace StandIn
{

namespace
{

// Takes the error as a value because cleanup calls between the failure and the throw may change
// errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// A single write may take only part of the data: if it takes 10 of 25 bytes, the next call starts
// at offset 10 with 15 left.
void WriteAll(int fd, const std::string& content, const std::string& path)
{
    size_t done = 0;
    while (done < content.size())
    {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so it is reported as EIO instead of looping for ever.
        if (n <= 0)
            Fail("cannot write", path, n < 0 ? errno : EIO);
        done += size_t(n);
    }
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode)
{
    // Beside the target because rename replaces a file in one step only within one filesystem. The
    // name is fixed, so two writers of one path must not run at once.
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        Fail("cannot create", temporary, errno);
    try
    {
        // A temporary file left by an earlier run keeps its mode through O_CREAT.
        if (fchmod(fd, mode) != 0)
            Fail("cannot set the mode of", temporary, errno);
        WriteAll(fd, content, temporary);
        // Must come before the rename, or a crash could leave the final name on a file whose data
        // never reached the disk.
        if (fsync(fd) != 0)
            Fail("cannot sync", temporary, errno);
    }
    catch (...)
    {
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    // Outside the try block, so that a failed close is not followed by a second close of the same
    // descriptor.
    if (close(fd) != 0)
    {
        const int error = errno;
        unlink(temporary.c_str());
        Fail("cannot close", temporary, error);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0)
    {
        const int error = errno;
        unlink(temporary.c_str());
        Fail("cannot rename onto", path, error);
    }
    SyncFolder(FolderOf(path));
}

void SyncFolder(const std::string& folder)
{
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        Fail("cannot open", folder, errno);
    const int synced = fsync(dirFd);
    const int error = errno;
    close(dirFd);
    if (synced != 0)
        Fail("cannot sync", folder, error);
}

std::string JsonFileText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value) + "\n";
}

bool ReadJsonFile(const std::string& path, Json::Value& value, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    // An empty file sets failbit on content and not on file, so it passes here and is refused by
    // the parser.
    if (file.bad())
    {
        error = "cannot read " + path;
        return false;
    }
    std::string errors;
    if (!ParseJsonText(content.str(), value, errors))
    {
        error = path + " is not JSON: " + errors;
        return false;
    }
    return true;
}

bool ParseJsonText(const std::string& text, Json::Value& value, std::string& error)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = false;
    builder["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &value, &error);
}

namespace JsonRead
{

namespace
{

[[noreturn]] void Refuse(const char* name, const char* what)
{
    throw std::runtime_error(std::string("\"") + name + "\" must be " + what);
}

} // namespace

const Json::Value& Member(const Json::Value& object, const char* name)
{
    // Static because the result is a reference: it points here or into object, which must
    // therefore outlive it. isObject is asked first, as isMember may not be called on an array or
    // a text.
    static const Json::Value null;
    return object.isObject() && object.isMember(name) ? object[name] : null;
}

std::string Utf8(const Json::Value& object, const char* name)
{
    const Json::Value& value = Member(object, name);
    if (value.isNull())
        return std::string();
    if (!value.isString())
        Refuse(name, "a text");
    return value.asString();
}

Common::String Text(const Json::Value& object, const char* name)
{
    return Strings::StringFromUtf8(Utf8(object, name).c_str());
}

uint64_t Number(const Json::Value& object, const char* name, uint64_t fallback)
{
    const Json::Value& value = Member(object, name);
    if (value.isNull())
        return fallback;
    // Refuses negative numbers and fractions, while 3.0 passes because jsoncpp takes a whole real
    // as an integer.
    if (!value.isUInt64())
        Refuse(name, "a non-negative number");
    return value.asUInt64();
}

uint32_t Number32(const Json::Value& object, const char* name, uint32_t fallback)
{
    const uint64_t value = Number(object, name, fallback);
    // Without this check the cast would wrap: 4294967296 would become 0.
    if (value > 0xFFFFFFFFu)
        Refuse(name, "a 32-bit number");
    return uint32_t(value);
}

int64_t Time(const Json::Value& object, const char* name)
{
    const Json::Value& value = Member(object, name);
    if (value.isNull())
        return 0;
    if (!value.isInt64())
        Refuse(name, "seconds since 1970");
    return value.asInt64();
}

bool Flag(const Json::Value& object, const char* name)
{
    const Json::Value& value = Member(object, name);
    if (value.isNull())
        return false;
    if (!value.isBool())
        Refuse(name, "true or false");
    return value.asBool();
}

} // namespace JsonRead

} // namespace StandIn
