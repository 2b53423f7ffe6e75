/*
 * Runs Por::Match over a table of source and pattern pairs and checks the lookup of operators by
 * name. An operator is a trait on the pattern unit, and the value of that trait is its argument;
 * Op, Bounds and Searchable build such units. Rows are collected by the lambda add and then run in
 * one loop through Outcome, which turns a result or a ModuleError into one string to compare. For
 * errors that string includes the function and line that raised them, so the rows also fix where a
 * failure is detected.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "core/common/resources.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_match.h"
#include "core/strings/strings.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;

// "true", "false", or "0xCODE function line" for a ModuleError, with the message kept aside.
std::string Outcome(const UnitPtr& source, const UnitPtr& pattern, Common::String* message = nullptr)
{
    // Just ModuleError is turned into text; another exception leaves the function. The message is
    // written on the error path alone, so after "true" or "false" it is still what the caller
    // passed in.
    try
    {
        return Por::Match(*source, *pattern) ? "true" : "false";
    }
    catch (const Por::ModuleError& error)
    {
        if (message)
            *message = error.Message();
        const Common::LineTag& tag = error.Head()->tag;
        // The tag's id is checked against the path the function is expected to live in. If it does
        // not fit, " in another file" is appended and the row fails with a readable difference.
        const char* file = std::strcmp(tag.function, "EnsureUnitIsValid") == 0
                               ? "enterprise/common/por/const_data_accessor"
                               : "enterprise/common/por/unit_match";
        char text[160];
        // Gives, for example, "0xfa000e ValidateBetweenPattern 60". snprintf cuts the text at the
        // buffer size instead of writing past it.
        std::snprintf(text, sizeof text, "0x%x %s %u%s", error.Code(), tag.function, tag.line,
                      tag.id == Common::MakeLineTag(file, "", tag.line).id ? "" : " in another file");
        return text;
    }
}

// Calls nest to put several operators on one pattern: Op(Op(p, "Greater", 5), "Less", 6) carries
// both.
UnitPtr Op(UnitPtr pattern, const char* name, UnitPtr argument) { return With(std::move(pattern), name, std::move(argument)); }

// Takes the lower bound first and stores the two under the names Between looks up.
UnitPtr Bounds(UnitPtr from, UnitPtr to) { return Composite(Prop("From", std::move(from)), Prop("To", std::move(to))); }

// The presence of the trait is what counts for Like on arrays; its value is nil.
UnitPtr Searchable(UnitPtr array) { return With(std::move(array), "Searchable", Nil()); }

// Builds the expected message from the same resource text the library uses. An unknown number
// gives "<missing>", so a row fails with a visible text instead of a null pointer being read.
Common::String Text(uint32_t number, std::vector<Common::String> arguments = {})
{
    const char16_t* text = Resources::GetText(number);
    if (!text)
        return u"<missing>";
    // Placeholders are filled in just when there are arguments; otherwise the raw text is taken as
    // it is.
    return arguments.empty() ? Common::String(text) : Strings::FormatPlaceholdersW(text, arguments);
}

// One row of the table. An empty message means that the message is not compared, which is how the
// "true" and "false" rows use it.
struct Case
{
    std::string what;
    UnitPtr source;
    UnitPtr pattern;
    std::string expected;
    Common::String message; // for errors
};

TEST(Match, Table)
{
    std::vector<Case> cases;
    auto add = [&](std::string what, UnitPtr source, UnitPtr pattern, std::string expected, Common::String message = {}) {
        cases.push_back({what, std::move(source), std::move(pattern), std::move(expected), std::move(message)});
    };
    // The code shared by the rows in which an operator rejects its operands or its name is
    // unknown; each row appends the function and line.
    const std::string patternError = "0xfa000e ";
    // Nil patterns and plain values.
    add("nil pattern matches a composite with traits", With(Composite(Prop("x", Nil())), "t", Nil()), Nil(), "true");
    // A plain nil pattern matches anything, but one with a trait does not: the nil source passes
    // here and the string in the next row is refused.
    add("nil pattern with AnyValue: a nil source", Nil(), Op(Nil(), "AnyValue", Nil()), "true");
    add("nil pattern with AnyValue: a string source", Str(u"a"), Op(Nil(), "AnyValue", Nil()), "false");
    add("a value ignores the source's traits", With(Str(u"abc"), "t", Nil()), Str(u"abc"), "true");
    add("values compare exactly", Str(u"ABC"), Str(u"abc"), "false");
    add("an array pattern without traits equals the value", Array(Sdword(1)), Array(Sdword(1)), "true");
    // The traits of the source itself are ignored, as the "abc" row shows, but those of its
    // elements are part of the array's value. The element 1 with "t" therefore differs from the
    // bare 1.
    add("... with element traits counting", Array(With(Sdword(1), "t", Nil())), Array(Sdword(1)), "false");
    add("an array pattern with traits ignores its elements", Array(Sdword(1)), Op(Array(Sdword(2)), "AnyValue", Nil()),
        "true");
    // Operators ignore the pattern's own value.
    // Each order operator below, at and above its argument.
    const struct
    {
        // The three answers are for the values 4, 5 and 6 against the argument 5. GreaterEqual,
        // for example, gives false, true, true.
        const char* name;
        const char* below;
        const char* equal;
        const char* above;
    } orders[] = {
        {"Greater", "false", "false", "true"},
        {"GreaterEqual", "false", "true", "true"},
        {"Less", "true", "false", "false"},
        {"LessEqual", "true", "true", "false"},
    };
    for (const auto& order : orders)
    {
        // The patterns carry the value 0 themselves. A "true" for 5 or 6 would be impossible if
        // that value were compared with the source as well.
        const std::pair<long long, const char*> rows[] = {{4, order.below}, {5, order.equal}, {6, order.above}};
        for (const auto& [value, expected] : rows)
            add(std::string(order.name) + " 5: " + std::to_string(value), Sqword(value),
                Op(Sqword(0), order.name, Sqword(5)), expected);
    }
    // 7 is greater than 5, but a Dword source does not fit an Sqword pattern. A type mismatch is a
    // plain "false", not an error.
    add("Greater: other type", Dword(7), Op(Sqword(0), "Greater", Sqword(5)), "false");
    // Here source and pattern agree in type and the argument is the odd one out. Although 4 is
    // less than 5, values of different types are not ordered against each other.
    add("Less: operator argument of another type", Sqword(4), Op(Sqword(0), "Less", Dword(5)), "false");
    add("EqualValue", With(Sdword(3), "t", Nil()), Op(Sdword(0), "EqualValue", Sdword(3)), "true");
    // 7 passes Greater 5 but fails Less 6, and one failing operator is enough.
    add("traits are joined by AND", Sqword(7), Op(Op(Sqword(0), "Greater", Sqword(5)), "Less", Sqword(6)), "false");
    // Composite subsets.
    add("composite subset", Composite(Prop("x", Sdword(1)), Prop("y", Sdword(2))), Composite(Prop("x", Sdword(1))),
        "true");
    add("composite: the source lacks x", Composite(Prop("y", Sdword(2))), Composite(Prop("x", Sdword(1))), "false");
    // The property's value is matched as a pattern of its own, so 9 is tested with Greater 5 and
    // not compared with the 0.
    add("composite: property patterns recurse", Composite(Prop("x", Sqword(9))),
        Composite(Prop("x", Op(Sqword(0), "Greater", Sqword(5)))), "true");
    // The second x would fit, but the lookup takes the first one, whose value 2 does not. Later
    // properties of the same name are not tried.
    add("composite: first source property of the name only", Composite(Prop("x", Sdword(2)), Prop("x", Sdword(1))),
        Composite(Prop("x", Sdword(1))), "false");
    // An empty composite asks for no properties, so the type alone decides this row.
    add("composite pattern against another type", Sdword(1), Composite(), "false");
    // Between.
    for (long long value : {1, 5})
        add("Between: bounds included", Sqword(value), Op(Sqword(0), "Between", Bounds(Sqword(1), Sqword(5))), "true");
    // 0 and 6 lie one step outside the bounds 1 and 5 that the loop above accepts.
    for (long long value : {0, 6})
        add("Between: outside", Sqword(value), Op(Sqword(0), "Between", Bounds(Sqword(1), Sqword(5))), "false");
    // Source and pattern are both Dword, so they pass the check between them. It is the Sqword
    // type of the bounds that makes 3 fail although it lies between 1 and 5.
    add("Between: a source of another type", Dword(3), Op(Dword(0), "Between", Bounds(Sqword(1), Sqword(5))), "false");
    // An array of first/second pairs stands for the same thing as a composite with From = 1 and To
    // = 5.
    add("Between: bounds from a map array", Sqword(3),
        Op(Sqword(0), "Between",
           Array(Composite(Prop("first", Str(u"From")), Prop("second", Sqword(1))),
                 Composite(Prop("first", Str(u"To")), Prop("second", Sqword(5))))),
        "true");
    // Bounds that disagree with each other are an error in the pattern and throw, whereas a source
    // that disagrees with both bounds just does not match.
    add("Between: bounds of two types", Sqword(3), Op(Sqword(0), "Between", Bounds(Sqword(1), Dword(5))),
        patternError + "ValidateBetweenPattern 60", Text(4818));
    // A missing bound is reported by the data accessor, with another code than the pattern errors,
    // and the message names the property.
    add("Between: no To", Sqword(3), Op(Sqword(0), "Between", Composite(Prop("From", Sqword(1)))),
        "0xfa0020 EnsureUnitIsValid 125", Text(4816, {u"To"}));
    // Both bounds are missing and the message still names To. Swapping the two lookups would
    // change the reported name to From.
    add("Between: To is looked up first", Sqword(3), Op(Sqword(0), "Between", Composite()),
        "0xfa0020 EnsureUnitIsValid 125", Text(4816, {u"To"}));
    // Like.
    add("Like a%c: abc", Str(u"abc"), Op(Str(u""), "Like", Str(u"a%c")), "true");
    // "%" also stands for no characters at all, so "ac" fits; "_" needs exactly one, which is why
    // the same text fails "a_c" below.
    add("Like a%c: ac", Str(u"ac"), Op(Str(u""), "Like", Str(u"a%c")), "true");
    add("Like a%c: abd", Str(u"abd"), Op(Str(u""), "Like", Str(u"a%c")), "false");
    add("Like a_c: abc", Str(u"abc"), Op(Str(u""), "Like", Str(u"a_c")), "true");
    add("Like a_c: ac", Str(u"ac"), Op(Str(u""), "Like", Str(u"a_c")), "false");
    add("Like: no case folding", Str(u"ABC"), Op(Str(u""), "Like", Str(u"a%")), "false");
    add("Like: the empty text matches all", Str(u"anything"), Op(Str(u""), "Like", Str(u"")), "true");
    // An argument that is not a text raises an error, while a source that is not a text, as in the
    // last Like row, merely fails to match.
    add("Like: a number argument", Str(u"abc"), Op(Str(u""), "Like", Sqword(1)), patternError + "ValidateLikePattern 144",
        Text(4850));
    // The elements are tried one by one: 1 is no string and is passed over, "xyz" does not fit,
    // and "abc" makes the row true.
    add("Like: a searchable array", Searchable(Array(Sdword(1), Str(u"xyz"), Str(u"abc"))),
        Op(Array(), "Like", Str(u"a%")), "true");
    add("Like: a searchable array without a match", Searchable(Array(Sdword(1), Str(u"xyz"))),
        Op(Array(), "Like", Str(u"a%")), "false");
    // The element would fit "a%", so the missing Searchable trait is what turns the answer to
    // false.
    add("Like: an array that is not searchable", Array(Str(u"abc")), Op(Array(), "Like", Str(u"a%")), "false");
    // "%" fits any text, so the answer can only come from the source being a number.
    add("Like: another type", Sdword(1), Op(Sdword(0), "Like", Str(u"%")), "false");
    // DirectRelative.
    add("DirectRelative /a: /a/b", Str(u"/a/b"), Op(Str(u""), "DirectRelative", Str(u"/a")), "true");
    add("DirectRelative /a: /a", Str(u"/a"), Op(Str(u""), "DirectRelative", Str(u"/a")), "true");
    add("DirectRelative /a: /b", Str(u"/b"), Op(Str(u""), "DirectRelative", Str(u"/a")), "false");
    // The relation has a direction: "/a/b" passes under "/a", but not the other way round. The
    // same path on both sides passes too.
    add("DirectRelative /a/b: /a", Str(u"/a"), Op(Str(u""), "DirectRelative", Str(u"/a/b")), "false");
    add("DirectRelative: an empty argument", Str(u"/x"), Op(Str(u""), "DirectRelative", Str(u"")), "true");
    add("DirectRelative: a number argument", Str(u"/a"), Op(Str(u""), "DirectRelative", Sdword(1)),
        patternError + "DirectRelativePattern 201", Text(4850));
    // Not and Or.
    add("Not", Sdword(1), Op(Sdword(0), "Not", Sdword(2)), "true");
    add("Not: a match", Sdword(2), Op(Sdword(0), "Not", Sdword(2)), "false");
    // With no alternatives there is nothing to fail, so Or is true. The next row treats an
    // argument that is no array the same way, even though 1 is not 5.
    add("Or with an empty array", Sdword(1), Op(Sdword(0), "Or", Array()), "true");
    add("Or with a value that is not an array", Sdword(1), Op(Sdword(0), "Or", Sdword(5)), "true");
    add("Or: some alternative", Sdword(2), Op(Sdword(0), "Or", Array(Sdword(1), Sdword(2))), "true");
    add("Or: no alternative", Sdword(3), Op(Sdword(0), "Or", Array(Sdword(1), Sdword(2))), "false");
    // Both positions are silent, so the nil pattern and the 3, either of which would have matched,
    // are not seen. The array is still not empty, so the rule for an empty Or does not apply and
    // the answer is false.
    add("Or: a position the array hands out nothing for matches nothing", Sdword(3),
        Op(Sdword(0), "Or", ArrayOf([] {
               std::vector<UnitPtr> list;
               list.push_back(Nil());
               list.push_back(Sdword(3));
               return list;
           }(), {0, 1})),
        "false");
    // Inclusion.
    add("In", Sqword(2), Op(Sqword(0), "In", Array(Sqword(1), Sqword(2), Sqword(3))), "true");
    add("In: other type", Dword(2), Op(Dword(0), "In", Array(Sqword(1), Sqword(2))), "false");
    // In compares whole units, so the source 2 with "t" is not the listed bare 2. ValueIn in the
    // next row leaves the traits out and accepts it.
    add("In: traits count", With(Sqword(2), "t", Nil()), Op(Sqword(0), "In", Array(Sqword(2))), "false");
    add("ValueIn: traits do not count", With(Sqword(2), "t", Nil()), Op(Sqword(0), "ValueIn", Array(Sqword(2))), "true");
    // The reverse of In: the source is the array, and the argument is the single element looked
    // for in it.
    add("IncludedInArray", Array(Sqword(1), Sqword(2), Sqword(3)), Op(Array(), "IncludedInArray", Sqword(2)), "true");
    add("IncludedInArray: traits count", Array(Sqword(2)), Op(Array(), "IncludedInArray", With(Sqword(2), "t", Nil())),
        "false");
    add("ValueIncludedInArray", Array(Sqword(2)), Op(Array(), "ValueIncludedInArray", With(Sqword(2), "t", Nil())),
        "true");
    add("HasIntersection: values meet, the elements' traits do not count",
        Array(Sqword(1), With(Sqword(2), "t", Nil())), Op(Array(), "HasIntersection", Array(Sqword(3), Sqword(2))),
        "true");
    add("HasIntersection: the argument's element traits do not count", Array(Sqword(2)),
        Op(Array(), "HasIntersection", Array(With(Sqword(2), "u", Nil()))), "true");
    add("HasIntersection of [] and [1]", Array(), Op(Array(), "HasIntersection", Array(Sqword(1))), "false");
    add("HasIntersection: disjoint", Array(Sqword(1)), Op(Array(), "HasIntersection", Array(Sqword(2))), "false");
    // Source and argument are checked separately, each at its own line. A source that is not an
    // array throws here instead of giving "false"; the pattern is a string too, so the row gets
    // past the type comparison and reaches the operator.
    add("HasIntersection: a string source", Str(u"a"), Op(Str(u""), "HasIntersection", Array()),
        patternError + "HasIntersectionPattern 264", Text(4850));
    add("HasIntersection: a string argument", Array(), Op(Array(), "HasIntersection", Str(u"a")),
        patternError + "HasIntersectionPattern 267", Text(4850));
    // Trait operators.
    add("Is", With(Sdword(1), "Is", Str(u"kind")), Op(Sdword(0), "Is", Str(u"kind")), "true");
    add("Is: another value", With(Sdword(1), "Is", Str(u"kind")), Op(Sdword(0), "Is", Str(u"other")), "false");
    add("PrimaryKey", With(Sdword(1), "PrimaryKey", Bool(true)), Op(Sdword(0), "PrimaryKey", Bool(true)), "true");
    add("ForeignKey: no such trait", With(Sdword(1), "PrimaryKey", Bool(true)), Op(Sdword(0), "ForeignKey", Bool(true)),
        "false");
    // A nil with AnyValue refuses a string when it is matched directly, as the rows at the top
    // show. Here it is accepted for "disk", so Source takes it as a question whether the trait
    // exists at all; the next row has no such trait and fails.
    add("Source with AnyValue", With(Sdword(1), "Source", Str(u"disk")),
        Op(Sdword(0), "Source", With(Nil(), "AnyValue", Nil())), "true");
    add("Source with AnyValue: no Source trait", Sdword(1), Op(Sdword(0), "Source", With(Nil(), "AnyValue", Nil())),
        "false");
    add("Source by value", With(Sdword(1), "Source", Str(u"disk")), Op(Sdword(0), "Source", Str(u"disk")), "true");
    add("Source by value: another value", With(Sdword(1), "Source", Str(u"disk")), Op(Sdword(0), "Source", Str(u"net")),
        "false");
    // Unknown names.
    add("names are case-sensitive", Sqword(7), Op(Sqword(0), "greater", Sqword(5)),
        patternError + "GetPatternByName 312", Text(4835, {u"greater"}));
    // The types are compared before names are looked up, so the misspelled operator goes unnoticed
    // here, unlike in the row above.
    add("an unknown name behind a type mismatch is not reported", Dword(7), Op(Sqword(0), "greater", Sqword(5)), "false");
    // 1 is not greater than 5, and evaluation stops there. In the next row 9 passes Greater,
    // evaluation goes on to "unknown", and the lookup throws.
    add("traits after the first false one are not looked up", Sqword(1),
        Op(Op(Sqword(0), "Greater", Sqword(5)), "unknown", Nil()), "false");
    add("an unknown name after a true one is", Sqword(9), Op(Op(Sqword(0), "Greater", Sqword(5)), "unknown", Nil()),
        patternError + "GetPatternByName 312", Text(4835, {u"unknown"}));
    for (const Case& c : cases)
    {
        Common::String message;
        EXPECT_EQ(Outcome(c.source, c.pattern, &message), c.expected) << c.what;
        // A fresh message is used for each row. Both checks are EXPECT, so one bad row does not
        // hide those after it.
        if (!c.message.empty())
        {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
}

TEST(Match, EveryOperatorIsInTheTable)
{
    static const char* const kNames[] = {"AnyValue", "Between", "EqualValue", "Greater", "GreaterEqual",
                                         "IncludedInArray", "ValueIncludedInArray", "In", "ValueIn", "Is",
                                         "Less", "LessEqual", "Like", "Not", "Or", "Source", "PrimaryKey",
                                         "ForeignKey", "DirectRelative", "HasIntersection"};
    // The set drops repeated handlers, so 20 names giving 20 entries proves that no two operators
    // share one.
    std::set<Por::PatternHandler> handlers;
    for (const char* name : kNames)
        handlers.insert(Por::GetPatternByName(Por::Name::Static(name)));
    EXPECT_EQ(handlers.size(), 20u);
    // One letter short and one letter long: the lookup has to compare the whole name, since a
    // prefix comparison would accept one of them.
    EXPECT_THROW(Por::GetPatternByName("AnyValu"), Por::ModuleError);
    EXPECT_THROW(Por::GetPatternByName("AnyValues"), Por::ModuleError);
}

} // namespace
