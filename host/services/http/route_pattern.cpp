/*
 * Matches whole request paths against an ECMAScript pattern and yields the text of its first
 * group, using the regex engine only where simpler means do not suffice. The constructor sorts the
 * pattern into one of three forms: plain text compared directly, a sequence of fixed-length nodes
 * walked byte by byte, or the compiled regex. The parser gives up on whatever it does not model,
 * which leaves that pattern to the engine, so accepting a new construct requires that the node
 * walk agree with the engine on it.
 */
#include "services/http/route_pattern.h"

#include <cstring>

namespace StandIn
{
namespace
{

bool IsSpecial(char c)
{
    // strchr also finds the terminating zero, so a zero byte has to be excluded separately.
    return std::strchr("\\^$.|?*+()[]{}", c) != nullptr && c != 0;
}

bool IsQuantifier(char c)
{
    return c == '?' || c == '*' || c == '+' || c == '{';
}

} // namespace

// The regex is compiled first, whichever form is chosen later, so a malformed pattern throws
// std::regex_error before any parsing here.
RoutePattern::RoutePattern(const std::string& pattern)
    : pattern_(pattern), regex_(pattern, std::regex::ECMAScript)
{
    std::size_t plain = 0;
    while (plain < pattern.size() && !IsSpecial(pattern[plain]))
        ++plain;
    if (plain == pattern.size() || (plain + 1 == pattern.size() && pattern[plain] == '$'))
    {
        literal_ = true;
        prefix_ = pattern.substr(0, plain);
        return;
    }
    // An alternative anywhere may start a match elsewhere: no prefix then.
    if (pattern.find('|') != std::string::npos)
        return;
    // A quantifier applies to the character before it, which therefore leaves the prefix: "/ab{2}"
    // has plain = 3, steps back to 2, and gives the prefix "/a" and a node for b with count 2.
    if (plain > 0 && IsQuantifier(pattern[plain]))
        --plain;
    prefix_ = pattern.substr(0, plain);
    std::size_t at = plain;
    int groups = 0;
    std::vector<Node> nodes;
    // A failed parse may leave nodes half built; they stay local and are dropped.
    if (ParseSequence(at, false, nodes, groups) && at == pattern.size())
    {
        fixed_ = true;
        nodes_ = std::move(nodes);
    }
}

bool RoutePattern::ParseClass(std::size_t& at, Node& node) const
{
    // at is just after "["
    node.kind = Node::kClass;
    if (at < pattern_.size() && pattern_[at] == '^')
    {
        node.negated = true;
        ++at;
    }
    bool first = true;
    while (at < pattern_.size() && (pattern_[at] != ']' || first))
    {
        const char c = pattern_[at];
        // Escapes, nested classes, bytes beyond ASCII (whose order the engine takes as signed) and a dash
        // between two items are left to the engine.
        if (c == '\\' || c == '[' || c == ']' || c == '^' || static_cast<unsigned char>(c) >= 0x80 ||
            (c == '-' && !first && at + 1 < pattern_.size() && pattern_[at + 1] != ']'))
            return false;
        first = false;
        // A dash forms a range only with an item after it: "[a-f]" gives one range a to f, while
        // "[a-]" gives two single-byte ranges, a and the dash.
        if (at + 2 < pattern_.size() && pattern_[at + 1] == '-' && pattern_[at + 2] != ']')
        {
            const char last = pattern_[at + 2];
            if (last == '\\' || last == '[' || static_cast<unsigned char>(last) >= 0x80 ||
                static_cast<unsigned char>(last) < static_cast<unsigned char>(c))
                return false;
            node.ranges.emplace_back(static_cast<unsigned char>(c), static_cast<unsigned char>(last));
            at += 3;
            continue;
        }
        node.ranges.emplace_back(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
        ++at;
    }
    if (at >= pattern_.size() || node.ranges.empty())
        return false;
    ++at; // "]"
    return true;
}

// Parses from at to the end of the pattern or, in a group, up to the closing parenthesis, which is
// left for the caller to consume. Returns false for anything whose length is not fixed or that is
// not modelled. Groups are numbered by their opening parenthesis, as the engine numbers them.
bool RoutePattern::ParseSequence(std::size_t& at, bool inGroup, std::vector<Node>& out, int& groups) const
{
    while (at < pattern_.size())
    {
        const char c = pattern_[at];
        Node node{};
        if (c == ')')
            return inGroup;
        if (c == '$')
        {
            if (inGroup || at + 1 != pattern_.size())
                return false;
            ++at;
            return true;
        }
        if (c == '[')
        {
            ++at;
            if (!ParseClass(at, node))
                return false;
        }
        else if (c == '(')
        {
            ++at;
            if (at < pattern_.size() && pattern_[at] == '?')
                return false;
            node.kind = Node::kGroup;
            node.group = ++groups;
            if (!ParseSequence(at, true, node.children, groups) || at >= pattern_.size() || pattern_[at] != ')')
                return false;
            ++at;
        }
        else if (IsSpecial(c))
            return false;
        else
        {
            node.kind = Node::kChar;
            node.c = c;
            ++at;
        }
        if (at < pattern_.size() && IsQuantifier(pattern_[at]))
        {
            if (pattern_[at] != '{')
                return false;
            std::size_t digits = at + 1;
            unsigned count = 0;
            // Stopping once count reaches 1000 keeps it from overflowing; such counts, zero and
            // forms like "{2,3}" go to the engine.
            while (digits < pattern_.size() && pattern_[digits] >= '0' && pattern_[digits] <= '9' && count < 1000)
                count = count * 10 + static_cast<unsigned>(pattern_[digits++] - '0');
            if (digits == at + 1 || digits >= pattern_.size() || pattern_[digits] != '}' || count == 0 ||
                count >= 1000)
                return false;
            node.count = count;
            at = digits + 1;
            if (at < pattern_.size() && IsQuantifier(pattern_[at]))
                return false; // a lazy mark or a second quantifier
        }
        out.push_back(std::move(node));
    }
    return !inGroup;
}

// Each node takes a fixed number of bytes, so one pass without backtracking decides the match. On
// success at is just past the matched bytes; on failure at and the capture bounds may be half
// advanced and must not be used.
bool RoutePattern::MatchSequence(const std::vector<Node>& nodes, const std::string& path, std::size_t& at,
                                 std::size_t& captureBegin, std::size_t& captureEnd)
{
    for (const Node& node : nodes)
    {
        for (unsigned i = 0; i < node.count; ++i)
        {
            if (node.kind == Node::kGroup)
            {
                const std::size_t begin = at;
                if (!MatchSequence(node.children, path, at, captureBegin, captureEnd))
                    return false;
                // A repeated group overwrites its bounds, so the last round wins as in the engine:
                // "/([0-9]){2}" on "/47" captures "7".
                if (node.group == 1)
                {
                    captureBegin = begin;
                    captureEnd = at;
                }
                continue;
            }
            if (at >= path.size())
                return false;
            const auto c = static_cast<unsigned char>(path[at]);
            if (node.kind == Node::kChar)
            {
                if (path[at] != node.c)
                    return false;
            }
            else
            {
                bool in = false;
                for (const auto& range : node.ranges)
                    in = in || (range.first <= c && c <= range.second);
                // Being in a range fails a negated class, and being in none fails a plain one.
                if (in == node.negated)
                    return false;
            }
            ++at;
        }
    }
    return true;
}

bool RoutePattern::Match(const std::string& path, std::string& capture) const
{
    capture.clear();
    if (literal_)
        return path == prefix_;
    // Rejects most mismatches before the costlier steps; a path shorter than the prefix compares
    // unequal, and an empty prefix lets every path through.
    if (path.compare(0, prefix_.size(), prefix_) != 0)
        return false;
    if (fixed_)
    {
        std::size_t at = prefix_.size();
        std::size_t begin = std::string::npos;
        std::size_t end = std::string::npos;
        // The walk may succeed with path bytes left over, but the pattern must cover the whole
        // path.
        if (!MatchSequence(nodes_, path, at, begin, end) || at != path.size())
            return false;
        if (begin != std::string::npos)
            capture = path.substr(begin, end - begin);
        return true;
    }
    std::smatch match;
    if (!std::regex_match(path, match, regex_))
        return false;
    if (match.size() > 1)
        capture = match[1].str();
    return true;
}

} // namespace StandIn
