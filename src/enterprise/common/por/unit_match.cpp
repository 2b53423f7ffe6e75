/*
 * Decides whether a value tree satisfies a pattern that is itself a value tree. Match treats each
 * trait of the pattern as an operator: the trait's name selects a handler from a table and its
 * value becomes the handler's argument. A composite pattern is then descended property by
 * property, each pair going back through Match, as do the arguments of Not and Or, so patterns
 * nest. Small item processors carry the enumerations: they keep the result in answer_, while the
 * return value of Process only says whether to stop.
 */
#include "enterprise/common/por/unit_match.h"

#include <map>

#include "core/common/resources.h"
#include "enterprise/common/por/const_data_accessor.h"
#include "enterprise/common/por/equality.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/ordering.h"
#include "enterprise/common/por/queries.h"
#include "enterprise/common/por/value_getter.h"
#include "enterprise/common/por/value_type.h"
#include "core/strings/strings.h"
#include "text_format/wildcard.h"

namespace Por
{
namespace
{

using View::Unit;

constexpr uint32_t kUnknownPatternText = 4835;
constexpr uint32_t kBoundsTypeText = 4818;
constexpr uint32_t kArgumentTypeText = 4850;

constexpr char kSourceFile[] = "enterprise/common/por/unit_match";

// Being [[noreturn]], it lets GetPatternByName end in this call without returning a handler.
// Failures raised here share the code kPatternError, so the message and the tag tell them apart.
[[noreturn]] void ThrowPatternError(const char16_t* message, const char* function, uint32_t line)
{
    throw ModuleError(Common::Error::CreateWithWideMessage(kPatternError, message,
                                                           Common::MakeLineTag(kSourceFile, function, line)));
}

[[noreturn]] void ThrowArgumentTypeError(const char* function, uint32_t line)
{
    ThrowPatternError(Resources::GetText(kArgumentTypeText), function, line);
}

bool IsString(const Unit& unit) { return Util::GetValueTypeIndex(unit) == View::kStringType; }
bool IsArray(const Unit& unit) { return Util::GetValueTypeIndex(unit) == View::kArrayType; }

// The string of a unit, read through a cursor on it.
const Common::String& TextOf(const Unit& unit)
{
    return Util::Detail::GetString(Util::ConstDataAccessor(unit).GetUnit());
}

bool WildcardMatches(const Common::String& text, const Common::String& pattern)
{
    return Common::WildcardMatch(text, pattern, u'%', u'_');
}

// Passes over elements that are not strings and stops at the first one that fits. For 5, "ab",
// "cd" and the pattern "ab", 5 is skipped, "ab" ends the walk and "cd" is not tested.
class ArrayElementsLikeMatcher : public ItemProcessor<const Unit>
{
public:
    explicit ArrayElementsLikeMatcher(const Common::String& pattern) : pattern_(pattern) {}

    bool Process(const Unit& element) override
    {
        if (!IsString(element))
            return false;
        answer_ = WildcardMatches(TextOf(element), pattern_);
        return answer_;
    }
    bool Answer() const noexcept { return answer_; }

private:
    bool answer_ = false;
    Common::String pattern_;
};

// Stops at the first enumerated element that argument_ includes. The argument is held by reference
// and must outlive the walk.
class ArrayElementsMatcher : public ItemProcessor<const Unit>
{
public:
    explicit ArrayElementsMatcher(const Unit& argument) noexcept : argument_(argument) {}

    bool Process(const Unit& element) override
    {
        answer_ = Util::ArrayIncludesValue(argument_, element);
        return answer_;
    }
    bool Answer() const noexcept { return answer_; }

private:
    const Unit& argument_;
    bool answer_ = false;
};

// The type test runs first, so values of different types give false and never reach Compare. The
// callers test for exactly 1 or -1: a Compare returning 2 for "greater" would make GreaterPattern
// false.
bool SameTypeAndOrder(const Unit& source, const Unit& argument, bool (*accept)(int order))
{
    return Util::SameType(source, argument) && accept(Util::Compare(source, argument));
}

void ValidateBetweenPattern(const Unit& from, const Unit& to)
{
    if (!Util::SameType(from, to))
        ThrowPatternError(Resources::GetText(kBoundsTypeText), "ValidateBetweenPattern", 60);
}

void ValidateLikePattern(const Unit& argument)
{
    if (!IsString(argument))
        ThrowArgumentTypeError("ValidateLikePattern", 144);
}

bool AnyValuePattern(const Unit&, const Unit&) { return true; }

// Both bounds are inclusive: with From 3 and To 7, a source of 3 compares as 0 with From and
// passes, while 8 compares as 1 with To and fails.
bool BetweenPattern(const Unit& source, const Unit& argument)
{
    const Util::ConstDataAccessor bounds(argument);
    const Unit& to = bounds.GetChild("To").GetUnit();
    const Unit& from = bounds.GetChild("From").GetUnit();
    // Runs before the source is examined, so bounds of different types throw whatever the source
    // is. It also lets the type test below look at one bound only.
    ValidateBetweenPattern(from, to);
    if (!Util::SameType(source, to))
        return false;
    return Util::Compare(source, from) != -1 && Util::Compare(source, to) != 1;
}

bool EqualValuePattern(const Unit& source, const Unit& argument) { return Util::ValuesEqual(source, argument); }

bool GreaterPattern(const Unit& source, const Unit& argument)
{
    return SameTypeAndOrder(source, argument, [](int order) { return order == 1; });
}

bool GreaterEqualPattern(const Unit& source, const Unit& argument)
{
    return SameTypeAndOrder(source, argument, [](int order) { return order != -1; });
}

// The source is the array searched here and the argument is the element; InPattern passes them the
// other way round.
bool IncludedInArrayPattern(const Unit& source, const Unit& argument) { return Util::ArrayIncludes(source, argument); }

bool ValueIncludedInArrayPattern(const Unit& source, const Unit& argument)
{
    return Util::ArrayIncludesValue(source, argument);
}

bool InPattern(const Unit& source, const Unit& argument) { return Util::ArrayIncludes(argument, source); }

bool ValueInPattern(const Unit& source, const Unit& argument) { return Util::ArrayIncludesValue(argument, source); }

bool IsPattern(const Unit& source, const Unit& argument) { return Util::HasTraitWithValue(source, "Is", argument); }

bool LessPattern(const Unit& source, const Unit& argument)
{
    return SameTypeAndOrder(source, argument, [](int order) { return order == -1; });
}

bool LessEqualPattern(const Unit& source, const Unit& argument)
{
    return SameTypeAndOrder(source, argument, [](int order) { return order != 1; });
}

bool LikePattern(const Unit& source, const Unit& argument)
{
    // A non-string argument throws even when the source could not have matched, and TextOf below
    // can rely on finding a string.
    ValidateLikePattern(argument);
    const Common::String& pattern = TextOf(argument);
    // One fitting string element is enough for a searchable source; without any string element the
    // matcher keeps its initial false.
    if (Util::IsSearchable(source))
    {
        ArrayElementsLikeMatcher matcher(pattern);
        Util::ForEachArrayElement(source, matcher);
        return matcher.Answer();
    }
    if (IsString(source))
        return WildcardMatches(TextOf(source), pattern);
    return false;
}

// The argument is a whole pattern, not just a value. A source of another type also satisfies Not,
// because Match gives false for it.
bool NotPattern(const Unit& source, const Unit& argument) { return !Match(source, argument); }

bool OrPattern(const Unit& source, const Unit& argument)
{
    const uint64_t count = Util::ArraySize(argument);
    // No alternatives means no restriction, so an empty array accepts every source; falling
    // through to the loop would reject them all.
    if (count == 0)
        return true;
    for (uint64_t i = 0; i < count; ++i)
    {
        // An array may hand out no element for a position below its size: that position matches nothing.
        const Unit* alternative = Util::ArrayElementAt(argument, i);
        if (alternative && Match(source, *alternative))
            return true;
    }
    return false;
}

bool SourcePattern(const Unit& source, const Unit& argument)
{
    // An argument carrying the AnyValue trait asks only whether the source has a Source trait,
    // whatever that trait's value.
    if (Util::HasTrait(argument, "AnyValue"))
        return Util::HasTrait(source, "Source");
    return Util::HasTraitWithValue(source, "Source", argument);
}

bool PrimaryKeyPattern(const Unit& source, const Unit& argument)
{
    return Util::HasTraitWithValue(source, "PrimaryKey", argument);
}

bool ForeignKeyPattern(const Unit& source, const Unit& argument)
{
    return Util::HasTraitWithValue(source, "ForeignKey", argument);
}

// A plain prefix test that also accepts the identical string: the argument "ab" accepts "ab" and
// "abc" but not "a", whose size 1 is below 2. A non-string source is a mismatch, a non-string
// argument an error.
bool DirectRelativePattern(const Unit& source, const Unit& argument)
{
    if (!IsString(argument))
        ThrowArgumentTypeError("DirectRelativePattern", 201);
    if (!IsString(source))
        return false;
    const Common::String& prefix = TextOf(argument);
    const Common::String& text = TextOf(source);
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Unlike most handlers here, this one throws for a source of the wrong type instead of answering
// false. An empty source leaves the matcher's initial false.
bool HasIntersectionPattern(const Unit& source, const Unit& argument)
{
    if (!IsArray(source))
        ThrowArgumentTypeError("HasIntersectionPattern", 264);
    if (!IsArray(argument))
        ThrowArgumentTypeError("HasIntersectionPattern", 267);
    ArrayElementsMatcher matcher(argument);
    Util::ForEachArrayElement(source, matcher);
    return matcher.Answer();
}

// The map finds a name when neither key is less than the other, so CompareNames returning 0 is
// what makes a lookup succeed.
struct NameLess
{
    bool operator()(const Name& a, const Name& b) const noexcept { return CompareNames(a, b) < 0; }
};

using PatternTable = std::map<Name, PatternHandler, NameLess>;

// A new operator must be added here to be reachable from a pattern. emplace keeps the first entry
// of a name, so a repeated name would be ignored silently.
PatternTable BuildPatternTable()
{
    PatternTable table;
    table.emplace("AnyValue", AnyValuePattern);
    table.emplace("Between", BetweenPattern);
    table.emplace("EqualValue", EqualValuePattern);
    table.emplace("Greater", GreaterPattern);
    table.emplace("GreaterEqual", GreaterEqualPattern);
    table.emplace("IncludedInArray", IncludedInArrayPattern);
    table.emplace("ValueIncludedInArray", ValueIncludedInArrayPattern);
    table.emplace("In", InPattern);
    table.emplace("ValueIn", ValueInPattern);
    table.emplace("Is", IsPattern);
    table.emplace("Less", LessPattern);
    table.emplace("LessEqual", LessEqualPattern);
    table.emplace("Like", LikePattern);
    table.emplace("Not", NotPattern);
    table.emplace("Or", OrPattern);
    table.emplace("Source", SourcePattern);
    table.emplace("PrimaryKey", PrimaryKeyPattern);
    table.emplace("ForeignKey", ForeignKeyPattern);
    table.emplace("DirectRelative", DirectRelativePattern);
    table.emplace("HasIntersection", HasIntersectionPattern);
    return table;
}

// Built at load, read-only afterwards.
const PatternTable g_patterns = BuildPatternTable();

// Joins the operators by AND. Process returns true to stop at the first failure, so later traits
// are neither evaluated nor looked up, and an unknown name among them does not throw. With no
// traits the answer stays true.
class PatternTraitProcessor : public ItemProcessor<const View::Trait>
{
public:
    explicit PatternTraitProcessor(const Unit& source) noexcept : source_(source) {}

    bool Process(const View::Trait& trait) override
    {
        answer_ = GetPatternByName(trait.GetName())(source_, trait.GetValue());
        return !answer_;
    }
    bool Answer() const noexcept { return answer_; }

private:
    const Unit& source_;
    bool answer_ = true;
};

// Process returns true even on a mismatch, so only the first source property of the name is
// tested.
class SourcePropertyMatcher : public ItemProcessor<const View::Property>
{
public:
    explicit SourcePropertyMatcher(const Unit& pattern) noexcept : pattern_(pattern) {}

    bool Process(const View::Property& property) override
    {
        answer_ = Match(property.GetValue(), pattern_);
        return true;
    }
    bool Answer() const noexcept { return answer_; }

private:
    const Unit& pattern_;
    bool answer_ = false;
};

class PatternPropertyMatcher : public ItemProcessor<const View::Property>
{
public:
    explicit PatternPropertyMatcher(const View::CompositeValue& source) noexcept : source_(source) {}

    bool Process(const View::Property& pattern) override
    {
        SourcePropertyMatcher matcher(pattern.GetValue());
        // The source must have the property: a missing name fails even if the pattern's value for
        // it would accept anything. Source properties that the pattern does not name are never
        // looked at.
        answer_ = source_.ForEachWithName(pattern.GetName(), matcher) && matcher.Answer();
        return !answer_;
    }
    bool Answer() const noexcept { return answer_; }

private:
    const View::CompositeValue& source_;
    bool answer_ = true;
};

// Second half of a double dispatch: PatternVisitor has found the pattern to be composite, and this
// visitor obtains the source's composite so that both sides can be walked together.
class CompositeSourceVisitor : public View::NullVisitor
{
public:
    explicit CompositeSourceVisitor(const View::CompositeValue& pattern) noexcept : pattern_(pattern) {}

    using View::NullVisitor::Visit;
    void Visit(const View::CompositeValue& source) override
    {
        PatternPropertyMatcher matcher(source);
        pattern_.ForEach(matcher);
        answer_ = matcher.Answer();
    }
    bool Answer() const noexcept { return answer_; }

private:
    const View::CompositeValue& pattern_;
    bool answer_ = true;
};

// For a pattern that is not composite, the inherited empty Visit runs and the answer stays true,
// leaving the result to the checks Match has already made.
class PatternVisitor : public View::NullVisitor
{
public:
    explicit PatternVisitor(const Unit& source) noexcept : source_(source) {}

    using View::NullVisitor::Visit;
    void Visit(const View::CompositeValue& pattern) override
    {
        CompositeSourceVisitor visitor(pattern);
        source_.Accept(visitor);
        answer_ = visitor.Answer();
    }
    bool Answer() const noexcept { return answer_; }

private:
    const Unit& source_;
    bool answer_ = true;
};

} // namespace

// Relies on g_patterns being constructed, so static initialisers in other source files must not
// call it: their order relative to this one is unspecified.
PatternHandler GetPatternByName(const Name& name)
{
    const auto found = g_patterns.find(name);
    if (found != g_patterns.end())
        return found->second;
    const Common::String message =
        Detail::LocalisedText(kUnknownPatternText, {Strings::StringFromUtf8(name.Text())});
    ThrowPatternError(message.c_str(), "GetPatternByName", 312);
}

bool Match(const Unit& source, const Unit& pattern)
{
    const uint32_t patternType = Util::GetValueTypeIndex(pattern);
    const bool hasTraits = Util::HasTraits(pattern);
    // A bare nil accepts a source of any type, which is how a pattern can require a property
    // without restricting its value.
    if (patternType == View::kNilType && !hasTraits)
        return true;
    if (Util::GetValueTypeIndex(source) != patternType)
        return false;
    // Values are compared directly only for a pattern that has no traits and is not composite. A
    // composite is left to the property walk below, since comparing it whole would reject a source
    // with extra properties.
    if (hasTraits || patternType == View::kCompositeType)
    {
        PatternTraitProcessor traits(source);
        pattern.GetTraits().ForEach(traits);
        if (!traits.Answer())
            return false;
    }
    else if (!Util::ValuesEqual(source, pattern))
    {
        return false;
    }
    PatternVisitor visitor(source);
    pattern.Accept(visitor);
    return visitor.Answer();
}

} // namespace Por
