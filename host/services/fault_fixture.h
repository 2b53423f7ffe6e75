#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/common/error.h"

namespace StandIn
{

// Faults of the stand-in's components, for tests and end-to-end runs. A component calls Pass at each of its
// named points; a rule for that point can make the pass fail with an error, wait for a delay, or wait for a
// gate to open. The same JSON form serves `addon-host --faults FILE` and tests:
//   {"faults": [{"point": "catalogue.get_slices", "pass": 2, "error": "0x40014"},
//               {"point": "view.entry", "subject": "C:\\Users", "after": 3, "error": 5},
//               {"point": "slice.root", "delay_ms": 1500},
//               {"point": "browser.open", "gate": "g", "gate_file": "/tmp/open-now"}]}
// "pass": fire on the n-th matching pass only (1 = the first); absent: on every matching pass.
// "subject": match only passes about that subject (a path, an id); absent: any subject.
// "after": match only passes whose index is that number (e.g. the entry after N entries of a folder).
// "error": a code (number or hexadecimal text); "message": its text. A rule may delay or gate and fail too.
// "gate": wait until OpenGate(name), or until "gate_file" exists; at most "gate_timeout_ms" (30000).
class FaultFixture
{
public:
    struct Rule
    {
        std::string point;
        std::string subject;
        bool anySubject = true;
        int64_t index = -1; // -1: any
        uint64_t pass = 0;  // 0: every pass
        uint32_t code = 0;
        std::string message;
        uint32_t delayMs = 0;
        std::string gate;
        std::string gateFile;
        uint32_t gateTimeoutMs = 30000;
        uint64_t seen = 0; // matching passes so far
    };

    // The pass count of one point; it stays valid as long as the fixture, also across Clear.
    struct Point
    {
        explicit Point(std::string pointName) : name(std::move(pointName)) {}
        const std::string name;
        std::atomic<uint64_t> passes{0};
    };

    FaultFixture() = default;
    FaultFixture(const FaultFixture&) = delete;
    FaultFixture& operator=(const FaultFixture&) = delete;

    // Adds the rules of a JSON text or file. Throws std::runtime_error naming what is wrong.
    void AddRules(const std::string& json);
    void AddRulesFromFile(const std::string& path);
    void AddRule(Rule rule);
    void Clear();

    void OpenGate(const std::string& name);
    // Passes through the point: the error of a firing rule (empty when none fires), after its waits.
    Common::Error Pass(const std::string& point, const std::string& subject = std::string(), int64_t index = -1);
    // The same with the subject made only when a rule of the point names one.
    Common::Error Pass(const std::string& point, const std::function<std::string()>& subject, int64_t index);
    // For points passed very often: the point looked up once, then passed without a lock while the
    // fixture has no rule.
    Point& PointNamed(const std::string& point);
    Common::Error Pass(Point& point, const std::function<std::string()>& subject, int64_t index);
    // Number of passes through a point so far, firing or not.
    uint64_t Passes(const std::string& point) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable gateOpened_;
    std::vector<Rule> rules_;
    std::set<std::string> openGates_;
    std::atomic<bool> hasRules_{false};
    std::deque<Point> passes_;
};

// An always-present fixture with no rules, for components built without one.
std::shared_ptr<FaultFixture> NoFaults();

} // namespace StandIn
