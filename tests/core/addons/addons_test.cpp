/*
 * Tests how add-ons are created and handed to a host, how they are cast by type key, how a loader
 * provider is stored, and how the recursive lock behaves. The hand-over tests use numbered add-ons
 * that record their creation and destruction in two globals, and a host whose behaviour decides
 * what becomes of the pointer. Their fixture resets the globals before each test, so the expected
 * counts start at zero. The remaining tests stand alone, apart from process-wide state such as the
 * trace level.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "core/common/recursive_lock.h"
#include "core/common/safe_assert.h"
#include "core/common/trace.h"
#include "enterprise/core/addons/addon.h"
#include "enterprise/core/addons/controller.h"
#include "enterprise/core/addons/loader_provider_client.h"
#include "enterprise/core/addons/module.h"
#include "enterprise/rest_api/archive_browsing/addon.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "enterprise/rest_api/vault_management/addon.h"

// The declaration must keep C linkage and this signature to link with the library's entry point.
extern "C" void LoadAddons(Core::AddonHost* host);

namespace
{

// Counts live test add-ons and what each was built as.
std::atomic<int> g_live{0};
// Keeps the creation order even after the add-ons are gone, which g_live cannot show.
std::vector<int> g_created;

// The number makes each instantiation a type of its own.
template <int Id>
class TestAddon : public Core::ServerModelAddon
{
public:
    TestAddon()
    {
        ++g_live;
        g_created.push_back(Id);
    }
    ~TestAddon() override { --g_live; }
    void BuildServerModel(Http::Server::HandlerRegistry&, Runtime::ServiceRoot*) override {}
};

// The number is part of the function, so a factory can tell its add-on without carrying any state.
template <int Id>
std::unique_ptr<Core::Addon> MakeTestAddon()
{
    return std::make_unique<TestAddon<Id>>();
}

// What the host does with the pointer it is given.
enum class Behaviour
{
    Keep,
    // The pointer is not moved from, so the add-on is destroyed together with it.
    Leave,
    ThrowOnSecond
};

class TestHost : public Core::AddonHost
{
public:
    explicit TestHost(Behaviour behaviour) : behaviour_(behaviour) {}
    virtual ~TestHost() = default;

    void AddAddon(std::unique_ptr<Core::Addon> addon) override
    {
        ++calls;
        // Sampled before the pointer is kept or left, so the add-on being handed over is included.
        liveDuringCall.push_back(g_live.load());
        // Thrown before the move below, so the refused add-on still belongs to the parameter and
        // is destroyed during unwinding.
        if (behaviour_ == Behaviour::ThrowOnSecond && calls == 2)
            throw std::runtime_error("refused");
        if (behaviour_ != Behaviour::Leave)
            kept.push_back(std::move(addon));
    }

    int calls = 0;
    std::vector<int> liveDuringCall;
    std::vector<std::unique_ptr<Core::Addon>> kept;

private:
    Behaviour behaviour_;
};

const std::vector<Core::AddonFactory> kThree = {MakeTestAddon<1>, MakeTestAddon<2>, MakeTestAddon<3>};

class HandOver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_created.clear();
        g_live = 0;
    }
};

TEST_F(HandOver, HostKeepsEveryAddonInOrder)
{
    TestHost host(Behaviour::Keep);
    Core::HandOverAddons(host, kThree);
    EXPECT_EQ(host.calls, 3);
    EXPECT_EQ(g_created, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(host.liveDuringCall, (std::vector<int>{1, 2, 3})); // each is created after the last call
    // The host is still in scope and owns all three.
    EXPECT_EQ(g_live, 3);
}

TEST_F(HandOver, AddonLeftInThePointerIsDestroyedAtOnce)
{
    TestHost host(Behaviour::Leave);
    Core::HandOverAddons(host, kThree);
    EXPECT_EQ(host.calls, 3);
    // A steady 1 shows that the previous add-on was gone before the next was made; creating all
    // three in advance would start with 3.
    EXPECT_EQ(host.liveDuringCall, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(g_live, 0);
}

TEST_F(HandOver, HostThatThrowsStopsTheHandOver)
{
    TestHost host(Behaviour::ThrowOnSecond);
    EXPECT_THROW(Core::HandOverAddons(host, kThree), std::runtime_error);
    EXPECT_EQ(host.kept.size(), 1u);
    EXPECT_EQ(g_created, (std::vector<int>{1, 2})); // the third is never created
    // The survivor is the first add-on, held by the host; the second was destroyed as the
    // exception passed.
    EXPECT_EQ(g_live, 1);
}

// Records how many add-ons the host held when it was triggered.
class RecordingTrigger : public Core::AddonLoadingTrigger
{
public:
    explicit RecordingTrigger(std::vector<int>& seen) : seen_(seen) {}
    // The downcast holds because the test that registers this trigger passes a TestHost to
    // LoadAddons.
    void Trigger(Core::AddonHost& host) override { seen_.push_back(static_cast<TestHost&>(host).calls); }

private:
    std::vector<int>& seen_;
};

TEST_F(HandOver, LoadAddonsRunsTriggersThenHandsOverTheLibrarysAddonsInOrder)
{
    // The library's areas in hand-over order: archive browsing, endpoint browsing, vault management.
    const std::vector<std::type_index> expected = {typeid(ArchiveBrowsing::Addon), typeid(EndpointBrowsing::Addon),
                                                   typeid(VaultManagement::Addon)};
    // The registered trigger keeps a reference to this vector and is not removed here, so the
    // vector must outlive the test body.
    static std::vector<int> triggered;
    Core::GetAddonController().RegisterTrigger(nullptr); // skipped without a call
    Core::GetAddonController().RegisterTrigger(std::make_unique<RecordingTrigger>(triggered));
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE(run);
        TestHost host(Behaviour::Keep);
        LoadAddons(&host);
        // The parentheses matter: they make `run` zeros, {0} and then {0, 0}, where braces would
        // list the two numbers.
        EXPECT_EQ(triggered, std::vector<int>(run, 0)); // once per call, before any add-on
        std::vector<std::type_index> types;
        for (const auto& addon : host.kept)
        {
            // Through a reference to a polymorphic class, typeid gives the type of the actual
            // object, not Core::Addon.
            const Core::Addon& handed = *addon;
            types.emplace_back(typeid(handed));
            EXPECT_EQ(addon->GetName(), "UnnamedAddon");
            EXPECT_EQ(addon->GetAddonNumber(), 1u);
            auto* base = dynamic_cast<Core::ServerModelAddon*>(addon.get());
            // Stops before the comparison below, which would otherwise expect a null pointer.
            ASSERT_NE(base, nullptr);
            EXPECT_EQ(addon->Cast("PN4Http18ServerModelBuilderE"),
                      static_cast<Http::ServerModelBuilder*>(base));
        }
        // Compared in both runs, so a first call that used up the library's list would show in the
        // second.
        EXPECT_EQ(types, expected);
    }
}

TEST(AddonCast, ByTypeKey)
{
    TestAddon<7> addon;
    Core::Addon& asAddon = addon;
    auto* builder = static_cast<Http::ServerModelBuilder*>(asAddon.Cast("PN4Http18ServerModelBuilderE"));
    EXPECT_EQ(builder, static_cast<Http::ServerModelBuilder*>(&addon));
    // The key names the pointer type; without its leading "P" it names the class itself and finds
    // nothing.
    EXPECT_EQ(asAddon.Cast("N4Http18ServerModelBuilderE"), nullptr);
    // A real base class is no match either, as long as it was not registered under its key.
    EXPECT_EQ(asAddon.Cast("PN4Core5AddonE"), nullptr);
    EXPECT_EQ(asAddon.Cast(nullptr), nullptr);
    // Ties the literal keys used in these tests to the key derived from the type.
    EXPECT_STREQ(Common::TypeKey<Http::ServerModelBuilder>(), "PN4Http18ServerModelBuilderE");
    EXPECT_EQ(asAddon.GetName(), "UnnamedAddon");
    EXPECT_EQ(asAddon.GetAddonNumber(), 1u);
}

TEST(AddonCast, RegisteringAKeyAgainReplacesThePointer)
{
    // The pointers are only compared, so two plain integers are enough.
    Common::DynamicCasterImpl caster;
    int first = 0, second = 0;
    caster.RegisterInterface("PiE", &first);
    caster.RegisterInterface("PiE", &second);
    EXPECT_EQ(caster.Cast("PiE"), &second);
}

TEST(LoaderProvider, SecondDifferentClientIsReportedAndStored)
{
    TestAddon<8> addon;
    AddonLoaderProviderClient a, b;
    // The trace level belongs to the whole process, so it is saved here and put back by the last
    // SetLoaderProvider call.
    const int32_t savedLevel = Common::GetTraceLevel();

    addon.SetLoaderProvider({&a, 4});
    EXPECT_EQ(Common::GetTraceLevel(), 4);
    // Sampled after the first client is set, so a client left by earlier code cannot disturb the
    // counts.
    const uint64_t before = SafeAssert::ReportCount();
    addon.SetLoaderProvider({&a, 4});
    EXPECT_EQ(SafeAssert::ReportCount(), before);
    addon.SetLoaderProvider({&b, 3});
    EXPECT_EQ(SafeAssert::ReportCount(), before + 1);
    EXPECT_EQ(AddonLoaderProviderClient::Global(), &b);
    // Changing to null counts as a different client and is reported too. It also leaves no global
    // pointer to the local clients.
    addon.SetLoaderProvider({nullptr, savedLevel});
    EXPECT_EQ(SafeAssert::ReportCount(), before + 2);
    EXPECT_EQ(AddonLoaderProviderClient::Global(), nullptr);
    EXPECT_EQ(Common::GetTraceLevel(), savedLevel);
}

TEST(LoaderProvider, NullLoaderReportsItsError)
{
    auto loader = Core::DefaultLoaderProvider().GetLoader();
    const Common::Error error = loader->LoadModule("x");
    EXPECT_EQ(error.Code(), 0xC10001u);
    EXPECT_EQ(error.Message(), u"Null AddonLoader is being used.");
    EXPECT_EQ(error.Head()->tag.line, 35u);
}

TEST(RecursiveLockTest, OwnerRelocksAndOtherThreadWaitsForTheLastLevel)
{
    Common::RecursiveLock lock;
    lock.Lock();
    lock.Lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    // The pause gives the other thread time to reach Lock and, if it were let through, to set the
    // flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    // Releases one of two levels, so the other thread must still wait.
    lock.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    lock.Unlock();
    // Joining before the last Unlock would wait forever, since the other thread needs the lock to
    // finish.
    other.join();
    EXPECT_TRUE(entered);
    lock.Destroy();
}

TEST(RecursiveLockTest, ManyThreadsCountUnderTheLock)
{
    Common::RecursiveLock lock;
    // Deliberately not atomic: only the lock protects it, and a lost increment would show in the
    // total.
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
            {
                // The inner guard takes the lock a second time in the same thread and is released
                // first, which must leave the outer level held.
                Common::RecursiveLockGuard outer(lock);
                Common::RecursiveLockGuard inner(lock);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 6 * 20000);
}

} // namespace
