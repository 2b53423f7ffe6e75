#pragma once

#include <regex>
#include <string>
#include <vector>

namespace StandIn
{

// A route's regular expression (ECMAScript, matched against the whole path). Patterns made of plain text
// are compared as text; otherwise their leading plain text is compared first, and patterns whose rest is
// plain characters, bracket classes of characters and ranges, and groups, each taken once or a fixed
// number of times, with an optional final "$", are matched without the regex engine. The answer and the
// first capture group are those of std::regex_match.
class RoutePattern
{
public:
    // An invalid pattern throws std::regex_error.
    explicit RoutePattern(const std::string& pattern);

    // Whether the pattern matches the whole path; `capture` gets the first group's text (empty when the
    // pattern has no group or the group took no part).
    bool Match(const std::string& path, std::string& capture) const;

private:
    struct Node
    {
        enum Kind
        {
            kChar,
            kClass,
            kGroup,
        } kind;
        char c = 0;
        bool negated = false;
        std::vector<std::pair<unsigned char, unsigned char>> ranges; // of a class
        std::vector<Node> children;                                    // of a group
        int group = 0;                                                 // the group's number
        unsigned count = 1;
    };

    bool ParseSequence(std::size_t& at, bool inGroup, std::vector<Node>& out, int& groups) const;
    bool ParseClass(std::size_t& at, Node& node) const;
    static bool MatchSequence(const std::vector<Node>& nodes, const std::string& path, std::size_t& at,
                              std::size_t& captureBegin, std::size_t& captureEnd);

    std::string pattern_;
    std::regex regex_;
    bool literal_ = false;  // the whole pattern is plain text
    std::string prefix_;    // plain text every match starts with
    bool fixed_ = false;    // the rest after the prefix is matched by `nodes_`
    std::vector<Node> nodes_;
};

} // namespace StandIn
