// Mount tables: the escape decoding agrees with a plain decoder; a mountinfo line written from fields
// reads back to those fields; any table text gives mounts sorted by path, one per path, that a clone
// and a reset enumerate again, with the documented error outside the list.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/mount_table.h"
#include "core/include/file/enum_mount_points.h"
#include "fuzz_support.h"

namespace
{

// Each input drives two independent checks. First, fields drawn from the input are escaped, joined
// into one mountinfo line and parsed, and the parsed parts are compared with what the plain
// decoder makes of the same escaped text. Then the remaining bytes, taken raw, go through the
// escape decoder and are written to a temporary file that the enumerator reads as its mount table.
// The resulting list is walked three times, and the enumerator has to be rewound between walks
// because each walk runs it to its end.
constexpr uint32_t kNoCurrentMount = 0x4001F;

// One pass from left to right that never rescans its output: "\134040" becomes the four characters
// "\040", not a space. Any other backslash sequence is copied unchanged.
std::string ReferenceDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        // Near the end substr returns fewer than four characters, so a cut-off escape such as
        // "\04" equals none of the four and is copied as it stands.
        const std::string rest = text.substr(i, 4);
        if (rest == "\\040" || rest == "\\011" || rest == "\\012" || rest == "\\134")
        {
            out += rest == "\\040" ? ' ' : rest == "\\011" ? '\t' : rest == "\\012" ? '\n' : '\\';
            i += 4;
        }
        else if (text.compare(i, 2, "\\\\") == 0)
            out += '\\', i += 2;
        else
            out += text[i++];
    }
    return out;
}

// A field as the kernel writes it: space, tab, line feed and backslash escaped; other white space and
// zero bytes do not occur in a field.
std::string Encode(const std::string& field)
{
    // The backslash has to be escaped too, or a field holding the literal text "\040" would read
    // back as a space. Characters replaced by 'x' are lost, so callers compare with the decoded
    // encoding, not with the original field.
    std::string out;
    for (char c : field)
    {
        if (c == ' ')
            out += "\\040";
        else if (c == '\t')
            out += "\\011";
        else if (c == '\n')
            out += "\\012";
        else if (c == '\\')
            out += "\\134";
        else if (c == '\0' || c == '\r' || c == '\v' || c == '\f')
            out += 'x';
        else
            out += c;
    }
    return out;
}

// An empty field would put two separators side by side in the line, hence the one-letter
// substitute.
std::string ConsumeField(FuzzedDataProvider& data)
{
    std::string field = data.ConsumeRandomLengthString(40);
    return field.empty() ? "f" : field;
}

bool Throws0x4001F(MountPointEnumerator& mounts)
{
    try
    {
        mounts.GetMountPoint();
        return false;
    }
    catch (const Common::Error& error)
    {
        return error.Code() == kNoCurrentMount;
    }
}

// Expects an enumerator that stands before its first mount and leaves it past the last one; in
// both positions GetMountPoint must throw.
std::vector<MountPointEnumerator::MountPointInfo> All(MountPointEnumerator& mounts)
{
    std::vector<MountPointEnumerator::MountPointInfo> list;
    FUZZ_CHECK(Throws0x4001F(mounts));
    while (mounts.Next())
        list.push_back(mounts.GetMountPoint());
    FUZZ_CHECK(Throws0x4001F(mounts) && !mounts.Next());
    return list;
}

bool Same(const std::vector<MountPointEnumerator::MountPointInfo>& a, const std::vector<MountPointEnumerator::MountPointInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].path != b[i].path || a[i].deviceName != b[i].deviceName || a[i].type != b[i].type)
            return false;
    }
    return true;
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);

    Common::MountInfoLine written;
    written.major = data.ConsumeIntegral<uint16_t>();
    written.minor = data.ConsumeIntegral<uint16_t>();
    const std::string root = ConsumeField(data);
    const std::string mountPoint = ConsumeField(data);
    const std::string fileSystem = ConsumeField(data);
    const std::string source = ConsumeField(data);
    const std::string line = "36 35 " + std::to_string(written.major) + ":" + std::to_string(written.minor) + " " +
                             Encode(root) + " " + Encode(mountPoint) + " rw,noatime master:1 - " + Encode(fileSystem) +
                             " " + Encode(source) + " rw,errors=continue\n";
    Common::MountInfoLine read;
    FUZZ_CHECK(Common::ParseMountInfoLine(line, read));
    FUZZ_CHECK(read.major == written.major && read.minor == written.minor);
    FUZZ_CHECK(read.root == ReferenceDecode(Encode(root)) && read.mountPoint == ReferenceDecode(Encode(mountPoint)));
    FUZZ_CHECK(read.fileSystem == ReferenceDecode(Encode(fileSystem)) && read.source == ReferenceDecode(Encode(source)));

    const std::string table = data.ConsumeRemainingBytesAsString();
    std::string decoded = table;
    Common::DecodeMountEscapes(decoded);
    FUZZ_CHECK(decoded == ReferenceDecode(table));

    // The table text as the machine's mountinfo.
    static const std::string path = "/tmp/mount_table_fuzz." + std::to_string(getpid());
    // Mode "w" truncates, so no bytes of the previous input's table remain.
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return 0;
    std::fwrite(table.data(), 1, table.size(), file);
    std::fclose(file);
    File::MountTables tables;
    tables.mountInfo = path;
    tables.mounts = tables.mtab = path + ".absent";
    const std::unique_ptr<MountPointEnumerator> mounts = File::EnumerateMountPoints(tables);
    const auto list = All(*mounts);
    for (size_t i = 0; i < list.size(); ++i)
    {
        FUZZ_CHECK(list[i].type <= 2);
        // Strict less-than proves order and uniqueness at once: two equal neighbours would fail.
        FUZZ_CHECK(i == 0 || list[i - 1].path < list[i].path);
    }
    mounts->Reset();
    FUZZ_CHECK(Same(All(*mounts), list));
    // The clone is taken from an enumerator already at its end, yet must list everything from the
    // start.
    FUZZ_CHECK(Same(All(*mounts->Clone()), list));
    return 0;
}
