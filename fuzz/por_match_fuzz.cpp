// The object toolkit's pattern matching: the traits of a pattern are joined by AND, "Not" negates, "Or"
// is any of its elements, "Like" is the '%'/'_' wildcard match and "DirectRelative" a prefix test, all on
// top of what the pattern's own value asks; a refusal is the toolkit's error and nothing else.
#include <memory>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "enterprise/common/por/unit_match.h"
#include "fuzz_support.h"
#include "por/kit.h"
#include "text_format/wildcard.h"

namespace
{

// A unit as plain data, so that the same unit can be made again with other traits.
struct Spec
{
    int kind = 0; // 0 nil, 1 bool, 2 int, 3 double, 4 string, 5 array, 6 composite
    bool flag = false;
    int number = 0;
    double real = 0;
    std::u16string text;
    std::vector<std::pair<std::string, Spec>> children; // elements (names unused) or properties
    std::vector<std::pair<std::string, Spec>> traits;
};

const char* const kPropertyNames[] = {"a", "b", "From", "To"};
const char* const kTraitNames[] = {"Is", "Source", "PrimaryKey", "Searchable", "Not", "Or", "Like", "AnyValue"};

std::u16string ConsumeText(FuzzedDataProvider& data)
{
    static const char16_t kUnits[] = {u'a', u'b', u'%', u'_', u'A'};
    std::u16string text;
    for (char c : data.ConsumeRandomLengthString(6))
        text.push_back(kUnits[static_cast<uint8_t>(c) % 5]);
    return text;
}

Spec ConsumeSpec(FuzzedDataProvider& data, int depth, int kind = -1)
{
    Spec spec;
    spec.kind = kind >= 0 ? kind : data.ConsumeIntegralInRange(0, depth > 0 ? 6 : 4);
    spec.flag = data.ConsumeBool();
    spec.number = data.ConsumeIntegralInRange(-2, 2);
    spec.real = data.ConsumeBool() ? 0.5 : -1.0;
    if (spec.kind == 4)
        spec.text = ConsumeText(data);
    if (spec.kind >= 5)
    {
        for (int n = data.ConsumeIntegralInRange(0, 3); n > 0; --n)
            spec.children.emplace_back(kPropertyNames[data.ConsumeIntegralInRange(0, 3)], ConsumeSpec(data, depth - 1));
    }
    if (depth > 0)
    {
        for (int n = data.ConsumeIntegralInRange(0, 2); n > 0; --n)
            spec.traits.emplace_back(kTraitNames[data.ConsumeIntegralInRange(0, 3)], ConsumeSpec(data, depth - 1));
    }
    return spec;
}

PorKit::UnitPtr Make(const Spec& spec, const std::vector<std::pair<std::string, Spec>>& extraTraits = {})
{
    PorKit::UnitPtr unit;
    switch (spec.kind)
    {
    case 0: unit = PorKit::Nil(); break;
    case 1: unit = PorKit::Bool(spec.flag); break;
    case 2: unit = PorKit::Sdword(spec.number); break;
    case 3: unit = PorKit::Double(spec.real); break;
    case 4: unit = PorKit::Str(spec.text); break;
    case 5:
    {
        std::vector<PorKit::UnitPtr> elements;
        for (const auto& child : spec.children)
            elements.push_back(Make(child.second));
        unit = PorKit::ArrayOf(std::move(elements));
        break;
    }
    default:
    {
        std::vector<PorKit::Prop> properties;
        for (const auto& child : spec.children)
            properties.emplace_back(child.first, Make(child.second));
        unit = PorKit::CompositeOf(std::move(properties));
    }
    }
    for (const auto& trait : spec.traits)
        unit->Trait(trait.first, Make(trait.second));
    for (const auto& trait : extraTraits)
        unit->Trait(trait.first, Make(trait.second));
    return unit;
}

// 1 match, 0 no match, -1 refused with the toolkit's error.
int Match(const Spec& source, const Spec& pattern, const std::vector<std::pair<std::string, Spec>>& traits = {})
{
    try
    {
        return Por::Match(*Make(source), *Make(pattern, traits)) ? 1 : 0;
    }
    catch (const Common::Error&)
    {
        return -1;
    }
}

Spec Text(const std::u16string& text)
{
    Spec spec;
    spec.kind = 4;
    spec.text = text;
    return spec;
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const Spec source = ConsumeSpec(data, 2);
    Spec value = ConsumeSpec(data, 1, source.kind); // of the source's type, so that the traits decide
    value.traits.clear();
    const Spec first = ConsumeSpec(data, 2);
    const Spec second = ConsumeSpec(data, 2);
    const Spec words = Text(ConsumeText(data));

    const int any = Match(source, value, {{"AnyValue", Spec()}});
    FUZZ_CHECK(any != -1);
    const int a = Match(source, first);
    const int b = Match(source, second);
    if (a != -1)
        FUZZ_CHECK(Match(source, value, {{"Not", first}}) == (a == 0 && any == 1));
    if (a != -1 && b != -1)
    {
        Spec both;
        both.kind = 5;
        both.children = {{"", first}, {"", second}};
        FUZZ_CHECK(Match(source, value, {{"Or", both}}) == ((a == 1 || b == 1) && any == 1));
        const int notA = Match(source, value, {{"Not", first}});
        const int notB = Match(source, value, {{"Not", second}});
        FUZZ_CHECK(Match(source, value, {{"Not", first}, {"Not", second}}) == (notA == 1 && notB == 1));
    }
    if (source.kind == 4)
    {
        const bool like = Common::WildcardMatch(source.text, words.text, u'%', u'_');
        FUZZ_CHECK(Match(source, value, {{"Like", words}}) == (like && any == 1));
        const bool prefix = source.text.compare(0, words.text.size(), words.text) == 0;
        FUZZ_CHECK(Match(source, value, {{"DirectRelative", words}}) == (prefix && any == 1));
    }
    return 0;
}
