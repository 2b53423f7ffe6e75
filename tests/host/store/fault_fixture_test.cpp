/*
 * Checks the rules that make named points in the program fail or wait: which pass, subject or
 * index a rule fires on, how a gate holds a thread, and that bad rule text is refused as a whole.
 * Each test feeds JSON to AddRules and then calls Pass, whose returned error shows whether a rule
 * fired.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "services/fault_fixture.h"
#include "support/host_process.h"

namespace
{

TEST(FaultFixture, RulesFireOnTheirPassSubjectAndIndex)
{
    StandIn::FaultFixture faults;
    // In the raw string the JSON escape turns two backslashes into one, so the subject equals the
    // C++ literal "C:\\x" used below.
    faults.AddRules(R"({"faults": [
        {"point": "p", "pass": 2, "error": "0x40014", "message": "second"},
        {"point": "q", "subject": "C:\\x", "error": 7},
        {"point": "r", "after": 3, "error": 8}]})");
    EXPECT_FALSE(faults.Pass("p").Failed());
    const Common::Error second = faults.Pass("p");
    EXPECT_EQ(second.Code(), 0x40014u);
    EXPECT_EQ(second.Message(), u"second");
    // The third pass succeeds again: a pass number means that pass alone, not that one and those
    // after it.
    EXPECT_FALSE(faults.Pass("p").Failed());

    EXPECT_FALSE(faults.Pass("q", "C:\\y").Failed());
    EXPECT_EQ(faults.Pass("q", "C:\\x").Code(), 7u);
    EXPECT_EQ(faults.Pass("q", "C:\\x").Code(), 7u) << "no pass given: every matching pass";

    // The index counts from 0 and must equal the rule's value: 3 fails, 4 does not.
    for (int64_t i = 0; i < 5; ++i)
        EXPECT_EQ(faults.Pass("r", "", i).Code(), i == 3 ? 8u : 0u) << i;
    EXPECT_EQ(faults.Passes("r"), 5u);
    EXPECT_FALSE(faults.Pass("unnamed").Failed());
}

TEST(FaultFixture, GatesHoldAPassUntilOpened)
{
    const std::string dir = TestSupport::MakeTempDir();
    StandIn::FaultFixture faults;
    faults.AddRules(R"({"faults": [{"point": "held", "gate": "g", "error": 5},
                                   {"point": "filed", "gate_file": ")" + dir + R"(/go"}]})");
    std::atomic<bool> passed{false};
    std::thread held([&] {
        EXPECT_EQ(faults.Pass("held").Code(), 5u);
        passed = true;
    });
    // The wait can only make the check stricter. If the thread has not started yet, passed is
    // still false and the test does not fail by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passed);
    faults.OpenGate("g");
    held.join();
    EXPECT_TRUE(passed);

    std::thread filed([&] { EXPECT_FALSE(faults.Pass("filed").Failed()); });
    // An empty file is enough, since the rule waits for the path to exist.
    std::ofstream(dir + "/go") << "";
    filed.join();
}

TEST(FaultFixture, UnusableRulesAreRefusedWhole)
{
    const char* const texts[] = {
        "[",
        R"({"faults": {}})",
        R"({"faults": [{"error": 5}]})",
        R"({"faults": [{"point": "p", "error": 0}]})",
        R"({"faults": [{"point": "p", "error": "0xZZ"}]})",
        R"({"faults": [{"point": "p", "pass": -1}]})",
        R"({"faults": [{"point": "p", "error": 5}, {"point": 3}]})",
    };
    for (const char* text : texts)
    {
        StandIn::FaultFixture faults;
        EXPECT_THROW(faults.AddRules(text), std::runtime_error) << text;
        // The last text starts with a valid rule for "p" that has no pass number, so if it were
        // kept, this first pass would fail.
        EXPECT_FALSE(faults.Pass("p").Failed()) << "nothing of a refused text is kept: " << text;
    }
}

} // namespace
