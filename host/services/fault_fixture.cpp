/*
 * Injects errors, delays and gates at named points according to rules. AddRules checks a JSON text
 * and hands its rules to AddRule; Pass counts each pass, picks the matching rules under the mutex,
 * then carries out their waits with copies and returns the first error. The flag hasRules_ lets
 * Pass skip the mutex while there are no rules. Points are never removed, so a reference from
 * PointNamed can be kept and reused.
 */
#include "services/fault_fixture.h"
#include "services/store/json_file.h"

#include <json/json.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace StandIn
{

namespace
{

uint32_t ReadCode(const Json::Value& value)
{
    if (value.isUInt())
        return value.asUInt();
    if (value.isString())
    {
        const std::string text = value.asString();
        size_t used = 0;
        unsigned long code = 0;
        try
        {
            // Base 0 takes the base from the prefix: "0x40014" is hexadecimal and "010" is octal
            // 8.
            code = std::stoul(text, &used, 0);
        }
        catch (const std::exception&)
        {
            used = 0;
        }
        // The whole text must be consumed: "5x" stops after one of two characters and is refused.
        if (used == text.size() && used != 0 && code <= 0xFFFFFFFFul)
            return uint32_t(code);
    }
    throw std::runtime_error("fault \"error\" must be a 32-bit code");
}

uint32_t ReadCount(const Json::Value& rule, const char* name)
{
    const Json::Value& value = rule[name];
    // An absent member reads as null and counts as 0, so callers whose default is not 0 test
    // isMember first.
    if (value.isNull())
        return 0;
    if (!value.isUInt())
        throw std::runtime_error(std::string("fault \"") + name + "\" must be a non-negative number");
    return value.asUInt();
}

std::string ReadText(const Json::Value& rule, const char* name)
{
    const Json::Value& value = rule[name];
    if (value.isNull())
        return std::string();
    if (!value.isString())
        throw std::runtime_error(std::string("fault \"") + name + "\" must be a text");
    return value.asString();
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

void FaultFixture::AddRules(const std::string& json)
{
    Json::Value root;
    std::string errors;
    if (!ParseJsonText(json, root, errors))
        throw std::runtime_error("faults are not JSON: " + errors);
    if (!root.isObject() || !root["faults"].isArray())
        throw std::runtime_error("faults must be an object with a \"faults\" array");
    // Rules are collected here and added after the last entry has parsed, so a bad entry leaves
    // the fixture unchanged.
    std::vector<Rule> rules;
    for (const Json::Value& entry : root["faults"])
    {
        if (!entry.isObject())
            throw std::runtime_error("each fault must be an object");
        Rule rule;
        rule.point = ReadText(entry, "point");
        if (rule.point.empty())
            throw std::runtime_error("each fault needs a \"point\"");
        // A subject given as an empty text still restricts the rule, to passes whose subject is
        // empty.
        if (entry.isMember("subject"))
        {
            rule.subject = ReadText(entry, "subject");
            rule.anySubject = false;
        }
        // An absent "after" must keep index at -1, since 0 would match only the pass with index 0.
        if (entry.isMember("after"))
            rule.index = ReadCount(entry, "after");
        rule.pass = ReadCount(entry, "pass");
        if (entry.isMember("error"))
        {
            rule.code = ReadCode(entry["error"]);
            // Code 0 marks a rule that does not fail, so it cannot serve as an error.
            if (rule.code == 0)
                throw std::runtime_error("fault \"error\" must not be 0");
        }
        rule.message = ReadText(entry, "message");
        rule.delayMs = ReadCount(entry, "delay_ms");
        rule.gate = ReadText(entry, "gate");
        rule.gateFile = ReadText(entry, "gate_file");
        if (entry.isMember("gate_timeout_ms"))
            rule.gateTimeoutMs = ReadCount(entry, "gate_timeout_ms");
        rules.push_back(std::move(rule));
    }
    for (auto& rule : rules)
        AddRule(std::move(rule));
}

void FaultFixture::AddRulesFromFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    if (!file)
        throw std::runtime_error("cannot read faults file " + path);
    AddRules(content.str());
}

void FaultFixture::AddRule(Rule rule)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back(std::move(rule));
    // Set after the rule is stored and while the lock is held, so a pass that sees the flag finds
    // the rule once it has the lock.
    hasRules_.store(true);
}

void FaultFixture::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
    hasRules_.store(false);
    // Callers may hold their points: the counts start again from zero.
    for (Point& point : passes_)
        point.passes.store(0);
    openGates_.clear();
}

void FaultFixture::OpenGate(const std::string& name)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The gate stays open until Clear, so passes that arrive later do not wait. Inserting
        // under the lock keeps a waiter from missing the change between its check and its wait.
        openGates_.insert(name);
    }
    gateOpened_.notify_all();
}

uint64_t FaultFixture::Passes(const std::string& point) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Point& counted : passes_)
    {
        if (counted.name == point)
            return counted.passes.load();
    }
    return 0;
}

FaultFixture::Point& FaultFixture::PointNamed(const std::string& point)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Point& counted : passes_)
    {
        if (counted.name == point)
            return counted;
    }
    // A deque does not move its elements when it grows at the end, which keeps earlier Point
    // references valid.
    return passes_.emplace_back(point);
}

Common::Error FaultFixture::Pass(const std::string& point, const std::string& subject, int64_t index)
{
    return Pass(point, [&subject] { return subject; }, index);
}

Common::Error FaultFixture::Pass(const std::string& point, const std::function<std::string()>& makeSubject,
                                 int64_t index)
{
    // PointNamed has released the mutex by the time Pass runs; the mutex is not recursive.
    return Pass(PointNamed(point), makeSubject, index);
}

Common::Error FaultFixture::Pass(Point& point, const std::function<std::string()>& makeSubject, int64_t index)
{
    std::vector<Rule> firing;
    {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        // The count and the rules are read under the lock once there are rules, so that a pass counted is
        // a pass that saw them.
        if (hasRules_.load())
            lock.lock();
        point.passes.fetch_add(1);
        if (!lock.owns_lock())
            return Common::Error();
        std::string subject;
        bool made = false;
        for (Rule& rule : rules_)
        {
            if (rule.point != point.name || (rule.index >= 0 && rule.index != index))
                continue;
            if (!rule.anySubject && !made)
            {
                // Built at most once per pass. This runs with the mutex held, so makeSubject must
                // not call back into the fixture.
                subject = makeSubject();
                made = true;
            }
            if (!rule.anySubject && rule.subject != subject)
                continue;
            // Counted per rule and after its filters: with pass 2 and a subject, the second pass
            // about that subject fires, however many others came between.
            ++rule.seen;
            // A copy, so the waits below run without holding the rules and are not affected by
            // Clear or AddRule.
            if (rule.pass == 0 || rule.pass == rule.seen)
                firing.push_back(rule);
        }
    }
    Common::Error error;
    // Every firing rule does its waiting, even after an error is set: delays of 100 and 200 ms add
    // up to 300.
    for (const Rule& rule : firing)
    {
        if (rule.delayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
        if (!rule.gate.empty() || !rule.gateFile.empty())
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(rule.gateTimeoutMs);
            std::unique_lock<std::mutex> lock(mutex_);
            // Either the named gate or the file ends the wait. Nothing signals the appearance of a
            // file, hence the check every 10 ms; wait_for releases the mutex meanwhile. Reaching
            // the deadline is no error in itself, and the rule's own code still applies.
            while (!(openGates_.count(rule.gate) && !rule.gate.empty()) &&
                   !(!rule.gateFile.empty() && FileExists(rule.gateFile)) &&
                   std::chrono::steady_clock::now() < deadline)
                gateOpened_.wait_for(lock, std::chrono::milliseconds(10));
        }
        // The first firing rule with a code decides the error; later ones only add their waits.
        if (rule.code != 0 && !error.Failed())
        {
            static constexpr Common::LineTag tag = Common::MakeLineTag("stand_in/fault_fixture", "Pass", 1);
            const std::string text = rule.message.empty() ? "injected fault at " + point.name : rule.message;
            error = Common::Error::CreateWithMessage(rule.code, text.c_str(), tag);
        }
    }
    return error;
}

std::shared_ptr<FaultFixture> NoFaults()
{
    // All callers share this one instance, so a rule added to it would act on each of them, and
    // their pass counts are added together.
    static const std::shared_ptr<FaultFixture> none = std::make_shared<FaultFixture>();
    return none;
}

} // namespace StandIn
