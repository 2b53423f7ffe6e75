// addon-vault: adds a backup of a real folder to an archive of a vault of the stand-in host's state.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/strings/strings.h"
#include "services/store/archive_catalogue.h"
#include "services/store/vault_store.h"

namespace
{

namespace fs = std::filesystem;

// The command line as raw texts. ParseOptions only checks that the required ones are present; main
// turns the ids into GUIDs and checks that the source is a folder.
struct Options
{
    // Relative to the working directory until main makes it absolute.
    std::string stateDir = ".run";
    std::string vaultRoot;
    std::string vault;
    std::string archive;
    std::string owner;
    std::string source;
};

constexpr const char* kUsage =
    "usage: addon-vault [--state-dir DIR] [--vault-root DIR] --vault ID --archive ID --owner USER SOURCE\n"
    "Copies the folder SOURCE as a new backup into an archive of a vault of addon-host's state, and prints\n"
    "the backup's id. A running addon-host sees the backup after a refresh of the vault or a restart.\n"
    "  --state-dir DIR    addon-host's state directory (default: .run)\n"
    "  --vault-root DIR   where the state's new vaults' folders go, as given to addon-host\n"
    "                     (default: STATE-DIR/vaults)\n"
    "  --vault ID         the vault, by its GUID (required)\n"
    "  --archive ID       the archive of that vault, by its GUID (required)\n"
    "  --owner USER       the user id the backup belongs to (required)\n"
    "  SOURCE             the folder to copy: folders, files and links, with modes and times (required)\n"
    "  --help, -h         print this help and exit\n";

[[noreturn]] void Usage(const std::string& message)
{
    std::fprintf(stderr, "addon-vault: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// Options and SOURCE may come in any order. An argument that starts with "-" is always read as an
// option, so a folder named "-data" has to be given as "./-data".
Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Advances the loop's own index through the reference capture, so the value is not parsed
        // again as an option or as SOURCE.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage("missing value for " + arg);
            return argv[++i];
        };
        if (arg == "--state-dir")
            options.stateDir = value();
        else if (arg == "--vault-root")
            options.vaultRoot = value();
        else if (arg == "--vault")
            options.vault = value();
        else if (arg == "--archive")
            options.archive = value();
        else if (arg == "--owner")
            options.owner = value();
        else if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        else if (!arg.empty() && arg[0] == '-')
            Usage("unknown option " + arg);
        else if (options.source.empty())
            options.source = arg;
        else
            Usage("one SOURCE folder only");
    }
    // Checks in this order and reports the first one missing. It runs after the loop, so --help
    // works without any of them.
    for (const auto& [given, name] : {std::pair{&options.vault, "--vault"}, {&options.archive, "--archive"},
                                      {&options.owner, "--owner"}, {&options.source, "SOURCE"}})
    {
        if (given->empty())
            Usage(std::string(name) + " is required");
    }
    return options;
}

// Converts an id before the store is opened. The what text names the option in the message, and a
// malformed id exits with status 2 through Usage.
Common::Guid ReadId(const std::string& text, const char* what)
{
    Common::Guid id{};
    if (!Common::Guid::Parse(id, text.c_str()))
        Usage(std::string(what) + " must be a GUID");
    return id;
}

// Running sums shared by the whole recursion. For a folder holding a 10-byte file and a link,
// items is 3 and bytes is 10, since folders and links add no bytes.
struct CopyTotals
{
    uint64_t bytes = 0;
    uint32_t items = 0;
};

// Copies folders, files and links (as links) with their modes and times; other kinds are left out.
void CopyTree(const fs::path& from, const fs::path& to, CopyTotals& totals)
{
    // The target folder must already exist; the recursion creates each subfolder before entering
    // it. The filesystem calls here are the throwing forms, so the first failure ends the whole
    // copy.
    for (const auto& entry : fs::directory_iterator(from))
    {
        const fs::path target = to / entry.path().filename();
        // Does not follow links. A link to a folder is therefore copied as a link and not entered,
        // which also keeps a link to a parent folder from causing endless recursion.
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
            fs::create_symlink(fs::read_symlink(entry.path()), target);
        else if (fs::is_directory(status))
        {
            fs::create_directory(target);
            CopyTree(entry.path(), target, totals);
        }
        else if (fs::is_regular_file(status))
        {
            // Without copy options this throws if the target already exists, so nothing is
            // overwritten.
            fs::copy_file(entry.path(), target);
            totals.bytes += fs::file_size(target);
        }
        else
        {
            std::fprintf(stderr, "addon-vault: left out %s (not a file, folder or link)\n", entry.path().c_str());
            continue;
        }
        // Kinds that were left out never get here because of the continue above.
        ++totals.items;
        // Setting permissions or times on a link would follow it and change the file it points to.
        if (!fs::is_symlink(status))
        {
            // Must come after the recursion: a folder with mode 0555 could refuse new entries to
            // an ordinary user, and adding entries would renew the folder's change time. The time
            // is set last for files too, as copying the content has just changed it.
            fs::permissions(target, status.permissions(), fs::perm_options::replace);
            fs::last_write_time(target, fs::last_write_time(entry.path()));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    const Common::Guid vaultId = ReadId(options.vault, "--vault");
    const Common::Guid archiveId = ReadId(options.archive, "--archive");
    std::error_code error;
    const fs::path stateDir = fs::absolute(options.stateDir, error);
    // Follows links, so a link to a folder is accepted as SOURCE.
    if (!fs::is_directory(options.source))
        Usage("SOURCE must be a folder: " + options.source);
    try
    {
        StandIn::VaultStore store(stateDir.string(), options.vaultRoot);
        // Loads the state before the registry and the catalogue are asked about the ids.
        store.Load();
        const auto vault = store.Registry().Find(vaultId);
        if (!vault)
            throw std::runtime_error("no vault " + options.vault);
        // Asks for the archive within this vault, so an archive id that belongs to another vault
        // is reported as missing and no backup is published.
        ArchiveManagement::ArchiveQueryParameters query;
        query.vaultId = vaultId;
        query.archiveIds = {archiveId};
        if (store.Catalogue().GetArchives(query, {}).empty())
            throw std::runtime_error("no archive " + options.archive + " in vault " + options.vault);

        StandIn::BackupEntry backup;
        // A fresh id for each run, so copying the same folder twice gives two backups.
        Common::Guid::Generate(backup.info.id);
        backup.info.archiveId = archiveId;
        backup.info.created = int64_t(std::time(nullptr));
        backup.owner = options.owner;
        backup.separator = u'/';
        // A JSON list with one user; for the owner "u1" it reads [{"UserID":"u1"}]. It is
        // converted because attribute values are UTF-16.
        const std::string profile = "[{\"UserID\":\"" + options.owner + "\"}]";
        backup.info.attributes["user-profile-list"] = Strings::StringFromUtf8(profile.c_str());

        // The callback copies the folder into content and fills in the figures that are known only
        // after the copy. The id, archive, time and owner have to be set before this call.
        StandIn::PublishBackup(
            vault->folder, backup,
            [&](const std::string& content, StandIn::BackupEntry& entry) {
                CopyTotals totals;
                CopyTree(options.source, content, totals);
                // The data is stored as plain copies, so all the size figures carry the same byte
                // total. Every copied item counts as added.
                entry.info.size = entry.info.backedUpDataSize = entry.info.originalDataSize = totals.bytes;
                entry.info.deduplicatedSize = totals.bytes;
                entry.info.itemCounters.added = totals.items;
            },
            *store.Faults());
        // Printed only once PublishBackup has returned without throwing, so an id on stdout stands
        // for a published backup.
        std::printf("%s\n", Common::Guid::ToString(backup.info.id).c_str());
    }
    catch (const std::exception& failure)
    {
        // Failures of the lookups, the copy or the publishing end here with status 1; bad
        // arguments have already exited with 2.
        std::fprintf(stderr, "addon-vault: %s\n", failure.what());
        return 1;
    }
    return 0;
}
