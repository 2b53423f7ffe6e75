#pragma once

#include <cstdint>

#include "text_format/subformat.h"

namespace TextFormat
{

// One option of "choice" and "concord": limit, relation and text, as in "1#one" or "10<many".
struct ChoiceOption
{
    Common::String limit;
    Common::String relation;
    Common::String text;
};

// "choice": writes the text of the first option whose relation between limit and argument holds
// and whose text is not empty. Numbers compare by value, strings by their length.
class ChoiceSubformat : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;
    // Tests the option against the argument and appends its text when it is chosen.
    virtual void Select(Common::String& out, const Argument& argument, const ChoiceOption& option);
};

// "concord": writes the option whose limit is the plural category of the number in the user's
// language (localised message 8055 names the rule), else the text of the last option tried.
class ConcordSubformat final : public ChoiceSubformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;
    void Select(Common::String& out, const Argument& argument, const ChoiceOption& option) override;

private:
    uint32_t category_ = 0;
    Common::String fallback_;
};

} // namespace TextFormat
