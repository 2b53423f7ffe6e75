// Por::Match with a "Like" pattern agrees with a plain matcher of '%' and '_', over a string source and
// over a searchable array of strings; an argument that is not a string is the pattern error at its place.
#include <memory>
#include <vector>

#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_match.h"
#include "fuzz_support.h"

// Builds a source unit and a pattern unit from the input, runs Por::Match on them and compares the
// answer with ReferenceLike. The wildcard text is not the pattern's value: it travels as the value
// of a trait named "Like" on the pattern unit. A drawn Shape decides whether the source is a text
// or an array, whether the array carries the "Searchable" trait, and whether the argument is a
// number. Units and traits refer to one another by reference, so the entry point declares each one
// before those that use it.
FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

using Por::View::Unit;

// Every unit here but the pattern and the searchable array has no traits.
class NoTraits : public Por::View::Traits
{
public:
    void ForEach(Por::ItemProcessor<const Por::View::Trait>&) const override {}
    void ForEachWithName(const Por::Name&, Por::ItemProcessor<const Por::View::Trait>&) const override {}
};

// Serves as the default for TextUnit and is returned by every NumberUnit. Units keep only a
// reference to it, so it has to live as long as the program.
const NoTraits kNoTraits;

// One trait, handed out when asked for by its name.
class OneTrait : public Por::View::Traits, public Por::View::Trait
{
public:
    OneTrait(const Por::Name& name, const Unit& value) : name_(name), value_(value) {}
    void ForEach(Por::ItemProcessor<const Por::View::Trait>& processor) const override { processor.Process(*this); }
    void ForEachWithName(const Por::Name& name, Por::ItemProcessor<const Por::View::Trait>& processor) const override
    {
        // Another name leaves the processor uncalled, which is how a caller learns that the trait
        // is absent.
        if (Por::NamesEqual(name, name_))
            processor.Process(*this);
    }
    const Por::Name& GetName() const override { return name_; }
    const Unit& GetValue() const override { return value_; }

private:
    Por::Name name_;
    // Held by reference while the name is copied: the unit passed in must outlive this trait, so a
    // temporary would leave it dangling.
    const Unit& value_;
};

// Is both a unit and the view of its own value. The cast in Accept picks the Visit overload for
// strings, and the reader then fetches the text through GetValue.
class TextUnit : public Unit, public Por::View::ComplexValue<std::u16string>
{
public:
    explicit TextUnit(Common::String text, const Por::View::Traits& traits = kNoTraits)
        : text_(std::move(text)), traits_(traits)
    {
    }
    void Accept(Por::View::UnitReader& reader) const override
    {
        reader.Visit(static_cast<const Por::View::ComplexValue<std::u16string>&>(*this));
    }
    const Por::View::Traits& GetTraits() const override { return traits_; }
    const std::u16string& GetValue() const override { return text_; }

private:
    Common::String text_;
    const Por::View::Traits& traits_;
};

// Plays two parts: an array element that can match no pattern, and the "Like" argument that has to
// be refused.
class NumberUnit : public Unit, public Por::View::ScalarValue<long long>
{
public:
    explicit NumberUnit(long long value) : value_(value) {}
    void Accept(Por::View::UnitReader& reader) const override
    {
        reader.Visit(static_cast<const Por::View::ScalarValue<long long>&>(*this));
    }
    const Por::View::Traits& GetTraits() const override { return kNoTraits; }
    long long GetValue() const override { return value_; }

private:
    long long value_;
};

// Owns its elements but only refers to its traits, which must therefore outlive it.
class ArrayUnit : public Unit, public Por::View::ArrayValue
{
public:
    ArrayUnit(std::vector<std::unique_ptr<Unit>> elements, const Por::View::Traits& traits)
        : elements_(std::move(elements)), traits_(traits)
    {
    }
    void Accept(Por::View::UnitReader& reader) const override
    {
        reader.Visit(static_cast<const Por::View::ArrayValue&>(*this));
    }
    const Por::View::Traits& GetTraits() const override { return traits_; }
    uint64_t Size() const override { return elements_.size(); }
    void ForElementAt(uint64_t index, Por::ItemProcessor<const Unit>& processor) const override
    {
        // An index past the end is passed over without calling the processor.
        if (index < elements_.size())
            processor.Process(*elements_[index]);
    }
    void ForEach(Por::ItemProcessor<const Unit>& processor) const override
    {
        for (const auto& element : elements_)
        {
            // A true result from the processor ends the walk early, so later elements are not
            // visited.
            if (processor.Process(*element))
                return;
        }
    }

private:
    std::vector<std::unique_ptr<Unit>> elements_;
    const Por::View::Traits& traits_;
};

// matches[i][j]: the first i pattern units match the first j text units.
bool ReferenceLike(const Common::String& text, const Common::String& pattern)
{
    // An empty pattern matches every text. This needs its own return, because the table below
    // would let it match the empty text only.
    if (pattern.empty())
        return true;
    std::vector<std::vector<bool>> matches(pattern.size() + 1, std::vector<bool>(text.size() + 1, false));
    matches[0][0] = true;
    for (size_t i = 1; i <= pattern.size(); ++i)
    {
        const char16_t unit = pattern[i - 1];
        for (size_t j = 0; j <= text.size(); ++j)
        {
            // '%' either takes nothing (the cell above) or one more unit (the cell to the left),
            // so j must rise within a row. For the text "ab" and the pattern "a%", row 1 is true
            // only at j = 1; row 2 is true there from above and at j = 2 from the left, so it
            // matches. Any other unit moves along the diagonal and takes exactly one text unit:
            // "a_" does not match "a".
            if (unit == u'%')
                matches[i][j] = matches[i - 1][j] || (j > 0 && matches[i][j - 1]);
            else
                matches[i][j] = j > 0 && matches[i - 1][j - 1] && (unit == u'_' || unit == text[j - 1]);
        }
    }
    return matches[pattern.size()][text.size()];
}

// A small alphabet, so that wildcards and equal units meet often; '*' and '?' are plain units here.
Common::String ConsumeUnits(FuzzedDataProvider& data)
{
    // Ten entries, matching the % 10 below; both have to change together. The zero, the lone
    // surrogate 0xD800 and 0xFFFF make sure that a text is neither cut at a NUL nor required to be
    // valid UTF-16. 'a' and 'A' are different units, so letter case counts.
    static const char16_t kUnits[] = {u'a', u'b', u'%', u'_', u'*', u'?', u'A', 0, 0xD800, 0xFFFF};
    const std::string bytes = data.ConsumeRandomLengthString(48);
    Common::String text;
    for (char byte : bytes)
        text.push_back(kUnits[static_cast<uint8_t>(byte) % 10]);
    return text;
}

enum class Shape : uint8_t
{
    Text,       // a string source
    Searchable, // an array of strings and numbers carrying "Searchable"
    Plain,      // the same array without it: never matches
    BadArgument // a number as the argument: the pattern error
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // The drawn number is cast straight to Shape, so the range 0 to 3 has to follow the
    // enumerators.
    const Shape shape = static_cast<Shape>(data.ConsumeIntegralInRange<uint8_t>(0, 3));
    const Common::String wildcard = ConsumeUnits(data);

    const Por::Name searchable("Searchable");
    const TextUnit mark(u"");
    const OneTrait searchableTrait(searchable, mark);

    std::unique_ptr<Unit> source;
    bool expected = false;
    if (shape == Shape::Text || shape == Shape::BadArgument)
    {
        const Common::String text = ConsumeUnits(data);
        expected = ReferenceLike(text, wildcard);
        source = std::make_unique<TextUnit>(text);
    }
    else
    {
        std::vector<std::unique_ptr<Unit>> elements;
        // With no elements, expected stays false: an empty array matches nothing, not even an
        // empty pattern or "%".
        const int count = data.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < count; ++i)
        {
            // A number leaves expected as it was, so an array of numbers alone must not match even
            // the pattern "%".
            if (data.ConsumeBool())
            {
                elements.push_back(std::make_unique<NumberUnit>(i));
                continue;
            }
            const Common::String text = ConsumeUnits(data);
            // One matching string is enough for the whole array.
            expected = expected || ReferenceLike(text, wildcard);
            elements.push_back(std::make_unique<TextUnit>(text));
        }
        if (shape == Shape::Plain)
            expected = false;
        const Por::View::Traits& traits =
            shape == Shape::Plain ? static_cast<const Por::View::Traits&>(kNoTraits) : searchableTrait;
        source = std::make_unique<ArrayUnit>(std::move(elements), traits);
    }

    const TextUnit textArgument(wildcard);
    const NumberUnit numberArgument(7);
    const Unit& argument = shape == Shape::BadArgument ? static_cast<const Unit&>(numberArgument) : textArgument;
    const OneTrait like("Like", argument);
    // The pattern's own value is of the source's type and is not compared.
    std::unique_ptr<Unit> pattern;
    // BadArgument uses a text source and a text pattern just as Text does, so the number in the
    // "Like" trait is the only difference between the two.
    if (shape == Shape::Text || shape == Shape::BadArgument)
        pattern = std::make_unique<TextUnit>(u"", like);
    else
        pattern = std::make_unique<ArrayUnit>(std::vector<std::unique_ptr<Unit>>{}, like);

    try
    {
        const bool matched = Por::Match(*source, *pattern);
        // With a number as the argument, returning at all is a failure, whatever the result.
        FUZZ_CHECK(shape != Shape::BadArgument);
        FUZZ_CHECK(matched == expected);
    }
    catch (const Por::ModuleError& error)
    {
        FUZZ_CHECK(shape == Shape::BadArgument);
        FUZZ_CHECK(error.Code() == Por::kPatternError);
        // Compares the line recorded in the error's head tag as well, so a pattern error with the
        // right code but raised at another line fails.
        FUZZ_CHECK(error.Head()->tag.line == 144);
    }
    return 0;
}
