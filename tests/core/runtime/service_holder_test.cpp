/*
 * Checks how components are looked up by number and interface key, and what is thrown when that
 * fails. The tests put a component into a StandIn::ComponentRoot, optionally give it a fault, and
 * fetch it through a Runtime::ServiceHolder built on that root. A successful lookup must yield the
 * exact address of the interface within the component; a failed one must yield an error with a
 * fixed code, message and origin. The type keys and component names that lookups and messages rely
 * on are checked on their own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive_management/archive_manager.h"
#include "core/common/dynamic_caster.h"
#include "credentials_store/credentials_store.h"
#include "enterprise/common/runtime/service_holder.h"
#include "core/strings/strings.h"
#include "file_management/file_manager.h"
#include "location_management/location_manager.h"
#include "services/component_root.h"

// Declared only (the rest are the host's headers): their type keys are what the areas look components up by.
namespace Core::Sessions
{
class SessionManager;
}
namespace MachineManagement
{
class MachineManager;
}
namespace DiskManagement
{
class DiskManager;
class PathResolvingService;
} // namespace DiskManagement
namespace TaskManager::v2
{
class TaskManagerClientFactory;
}
namespace QuorinClient
{
class Client;
}

namespace
{

using Fault = StandIn::ComponentRoot::Fault;

TEST(TypeKeys, ComponentInterfacesHaveTheDocumentedKeys)
{
    // The keys are the Itanium ABI names of pointer types: P for pointer, N to E around a nested
    // name, and each part preceded by its length, as in 4Core, 8Sessions, 14SessionManager.
    // Renaming a type or moving it to another namespace changes its key, and so breaks lookups
    // made with the old one.
    const std::pair<const char*, const char*> keys[] = {
        {Common::TypeKey<Core::Sessions::SessionManager>(), "PN4Core8Sessions14SessionManagerE"},
        {Common::TypeKey<MachineManagement::MachineManager>(), "PN17MachineManagement14MachineManagerE"},
        {Common::TypeKey<FileManagement::FileManagerInternal>(), "PN14FileManagement19FileManagerInternalE"},
        {Common::TypeKey<DiskManagement::DiskManager>(), "PN14DiskManagement11DiskManagerE"},
        {Common::TypeKey<LocationManagement::LocationManager>(), "PN18LocationManagement15LocationManagerE"},
        {Common::TypeKey<ArchiveManagement::CacheManager>(), "PN17ArchiveManagement12CacheManagerE"},
        {Common::TypeKey<ArchiveManagement::ArchiveBrowser>(), "PN17ArchiveManagement14ArchiveBrowserE"},
        {Common::TypeKey<DiskManagement::PathResolvingService>(),
         "PN14DiskManagement20PathResolvingServiceE"},
        {Common::TypeKey<TaskManager::v2::TaskManagerClientFactory>(),
         "PN11TaskManager2v224TaskManagerClientFactoryE"},
        {Common::TypeKey<QuorinClient::Client>(), "PN12QuorinClient6ClientE"},
        {Common::TypeKey<CredentialsStore::Factory>(), "PN16CredentialsStore7FactoryE"},
    };
    // Compares the characters, since equal keys need not share an address.
    for (const auto& [actual, documented] : keys)
        EXPECT_STREQ(actual, documented);
}

// First and Second are unrelated and hold different values, so a pointer to the wrong part of a
// component shows up in the comparison.
struct First
{
    virtual ~First() = default;
    int first = 1;
};
struct Second
{
    virtual ~Second() = default;
    int second = 2;
};

// One component with two interfaces, as component 365 has.
class TwoFaced : public First, public Second, public Common::DynamicCasterImpl
{
public:
    TwoFaced()
    {
        // The two bases lie at different addresses within the object, so each interface is
        // registered by itself and a lookup must return the pointer adjusted for that base.
        RegisterInterface<First>(this);
        RegisterInterface<Second>(this);
    }
};

TEST(ServiceHolder, FetchesEachInterfaceOfAComponent)
{
    StandIn::ComponentRoot root;
    auto component = std::make_shared<TwoFaced>();
    root.Add(365, component);
    const Runtime::ServiceHolder services(&root);
    // The lookups go through the copy, which must reach the same root as the holder it was made
    // from.
    const Runtime::ServiceHolder copy = services;

    EXPECT_TRUE(copy.Has(365));
    EXPECT_FALSE(copy.Has(366));
    EXPECT_EQ(copy.Get<First>(365), static_cast<First*>(component.get()));
    // Passes the key explicitly, while the next line relies on the default; both must lead to the
    // same interface.
    EXPECT_EQ(copy.Get<Second>(365, Common::TypeKey<Second>()), static_cast<Second*>(component.get()));
    EXPECT_EQ(copy.Get<Second>(365)->second, 2);
}

// One failing lookup: the component and fault to set up, the key to ask for, and the code, message
// and origin the error must carry.
struct LookupCase
{
    uint32_t id;
    Fault fault;
    const char* key;
    uint32_t code;
    const char* message;
    const char* function;
    uint32_t line;
};

TEST(ServiceHolder, MissingAndForeignComponentsRaiseErrorsNamingThem)
{
    // Components 344 and 145 are described by name, 146 by its number, and the expected origin
    // lines differ accordingly: 67 and 68 for a missing component, 75 and 76 for a wrong
    // interface. The wrong-interface message gives the key without its leading P, so "PN17..."
    // appears as "N17...".
    const LookupCase cases[] = {
        {344, Fault::Missing, "PN4Core8Sessions14SessionManagerE", 0xAC0002,
         "The component Core::Sessions::SessionManager is not available.", "MakeNotFoundError", 67},
        {146, Fault::Missing, "PN14FileManagement19FileManagerInternalE", 0xAC0002,
         "The component with ID 146 is not available.", "MakeNotFoundError", 68},
        {145, Fault::OtherType, "PN17MachineManagement14MachineManagerE", 0x17E0019,
         "The component MachineManagement::MachineManager does not provide the interface "
         "N17MachineManagement14MachineManagerE.",
         "MakeBadCastError", 75},
        {146, Fault::OtherType, "PN14FileManagement19FileManagerInternalE", 0x17E0019,
         "The component with ID 146 does not provide the interface N14FileManagement19FileManagerInternalE.",
         "MakeBadCastError", 76},
    };
    for (const LookupCase& c : cases)
    {
        SCOPED_TRACE(c.message);
        // A new root for each case keeps the fault of one row from reaching the next.
        StandIn::ComponentRoot root;
        // The component is added even in the rows for a missing one, so the error there comes from
        // the fault.
        root.Add(c.id, std::make_shared<TwoFaced>());
        root.SetFault(c.id, c.fault);
        const Runtime::ServiceHolder services(&root);
        try
        {
            // First only satisfies the template; the key from the row decides which interface the
            // error names.
            services.Get<First>(c.id, c.key);
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(Strings::ConvertToUtf8(error.Message()), c.message);
            EXPECT_STREQ(error.Head()->tag.path, "enterprise/common/runtime/component_registry");
            EXPECT_STREQ(error.Head()->tag.function, c.function);
            EXPECT_EQ(error.Head()->tag.line, c.line);
        }
    }
}

TEST(ServiceHolder, ClearedFaultGivesTheComponentBack)
{
    StandIn::ComponentRoot root;
    auto component = std::make_shared<TwoFaced>();
    root.Add(146, component);
    root.SetFault(146, Fault::OtherType);
    const Runtime::ServiceHolder services(&root);
    // With Fault::OtherType the component still counts as present; only fetching an interface
    // fails.
    EXPECT_TRUE(services.Has(146));
    EXPECT_THROW(services.Get<First>(146), Common::Error);
    // The same holder is used again, so a lookup that failed before must not stick once the fault
    // is cleared.
    root.SetFault(146, Fault::None);
    EXPECT_EQ(services.Get<First>(146), static_cast<First*>(component.get()));
}

TEST(ComponentNames, KnownIdsHaveTheirNameOthersNone)
{
    // The name is compared exactly as spelled, with its three s's; changing the spelling here
    // alone would make the test fail.
    EXPECT_EQ(Common::ComponentName(304), "Tol::MesssageProcessor");
    EXPECT_EQ(Common::ComponentName(344), "Core::Sessions::SessionManager");
    // A number without a name gives an empty string, not an error.
    EXPECT_EQ(Common::ComponentName(0), "");
    EXPECT_EQ(Common::ComponentName(722), "");
}

} // namespace
