// Archive and vault query parameters: every query of the vault-management lists and deletions reads a
// host query or refuses it with the invalid-parameter error; what it reads agrees with the fields.
#include <set>
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/query_params.h"
#include "enterprise/rest_api/vault_management/lists.h"
#include "enterprise/rest_api/vault_management/vaults.h"
#include "fuzz_support.h"
#include "services/http/host_request.h"

namespace
{

// Counts occurrences, not distinct names: a set's count is 0 or 1, so name=a&name=b&limit=5
// against {"name"} gives 2. The checks on list sizes rely on repeats being counted.
size_t Count(const StandIn::Fields& fields, const std::set<std::string>& names)
{
    size_t count = 0;
    for (const auto& field : fields)
        count += names.count(field.first);
    return count;
}

// Compares the text exactly, without reading it as a number, so showDeleted=02 is no match for
// "2". One matching field is enough, wherever it stands among repeats.
bool AnyIs(const StandIn::Fields& fields, const char* name, const char* value)
{
    for (const auto& field : fields)
    {
        if (field.first == name && field.second == value)
            return true;
    }
    return false;
}

// Each field adds at most 1 to Count, so the sum reaches fields.size() only when no name lies
// outside the set. An empty query passes.
bool OnlyNames(const StandIn::Fields& fields, const std::set<std::string>& names)
{
    return Count(fields, names) == fields.size();
}

// Visits; true when read, false when refused with the invalid-parameter error.
bool Read(const StandIn::HostUriQuery& query, Http::UriFieldVisitor& visitor)
{
    // Only Common::Error is caught. Another exception type leaves the fuzz target and ends the run
    // as a finding.
    try
    {
        query.Visit(visitor);
        return true;
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == RestApi::kInvalidParameterCode);
        return false;
    }
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The same parsed fields feed every visitor below and serve as the reference for what each one
    // read. A visitor's members are compared with them only after Read returned true.
    const StandIn::Fields fields = StandIn::ParseQuery(std::string(reinterpret_cast<const char*>(bytes), size));
    StandIn::HostUriQuery query;
    query.Append(fields);

    VaultManagement::ArchiveQuery archives;
    if (Read(query, archives))
    {
        FUZZ_CHECK(OnlyNames(fields, {"agentId", "resourceId", "archiveId", "backupPlanId", "type", "name", "embed",
                                      "before", "after", "limit", "showDeleted", "order"}));
        FUZZ_CHECK(archives.names.size() == Count(fields, {"name"}));
        FUZZ_CHECK(archives.parameters.archiveIds.size() == Count(fields, {"archiveId"}));
        FUZZ_CHECK(archives.parameters.resourceIds.size() == Count(fields, {"resourceId"}));
        // Presence alone decides here, whatever value the field carries, while showDeleted below
        // depends on the value "2".
        FUZZ_CHECK(archives.embedVault == (Count(fields, {"embed"}) > 0));
        FUZZ_CHECK(archives.showDeleted == AnyIs(fields, "showDeleted", "2"));
    }

    VaultManagement::SliceQuery backups;
    if (Read(query, backups))
        FUZZ_CHECK(OnlyNames(fields, {"agentId", "vaultId", "archiveId", "before", "after", "limit", "order",
                                      "showDeleted"}));

    VaultManagement::DeleteArchivesQuery deleteArchives;
    if (Read(query, deleteArchives))
    {
        FUZZ_CHECK(OnlyNames(fields, {"archiveId", "vaultId", "locationCredentialsId"}));
        const auto& ids = deleteArchives.archives.archiveIds;
        FUZZ_CHECK(ids.size() == Count(fields, {"archiveId"}));
        // Walks the fields in query order, so the ids must be kept in that order, duplicates
        // included.
        size_t next = 0;
        for (const auto& field : fields)
        {
            if (field.first != "archiveId")
                continue;
            Common::Guid id{};
            // The size check before the loop keeps next in range. The && advances it only after
            // the field's text has parsed as a Guid.
            FUZZ_CHECK(Common::Guid::Parse(id, field.second.c_str()) && id == ids[next++]);
        }
    }

    VaultManagement::DeleteBackupsQuery deleteBackups;
    if (Read(query, deleteBackups))
    {
        FUZZ_CHECK(OnlyNames(fields, {"backupID", "backupId", "archiveId", "vaultId"}));
        // Both spellings feed one list in query order. No size check comes first, so the bound is
        // tested before each access, and the equality after the loop catches surplus ids.
        size_t next = 0;
        for (const auto& field : fields)
        {
            if (field.first == "backupID" || field.first == "backupId")
                FUZZ_CHECK(next < deleteBackups.backupIds.size() && ToGuid(field.second) == deleteBackups.backupIds[next++]);
        }
        FUZZ_CHECK(next == deleteBackups.backupIds.size());
    }

    // The vault list: a kept limit is never 0, managed is 0, 1 or the initial 2, a sort field one of five.
    VaultManagement::ListQueryParams vaults;
    if (Read(query, vaults))
    {
        FUZZ_CHECK(vaults.managed <= 2);
        FUZZ_CHECK(Count(fields, {"limit"}) == 0 || (vaults.paging.HasValue() && vaults.paging.value.limit != 0));
        FUZZ_CHECK(!vaults.sorting.HasValue() || vaults.sorting.value.field <= 4);
    }
    VaultManagement::StatsQueryParams single;
    // The result is dropped: this query is only checked for how it refuses, which Read does
    // itself.
    Read(query, single);
    return 0;
}
