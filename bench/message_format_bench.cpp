// Formatting a three-argument message: our formatter against ICU's MessageFormat on the same pattern.
#include <benchmark/benchmark.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>

#include "text_format/message_format.h"

namespace
{

const char16_t kPattern[] = u"Copied {0} of {1} files into the folder {2}.";

void OurMessageFormat(benchmark::State& state)
{
    auto formatter = TextFormat::MessageFormat::Create();
    const Common::String pattern = kPattern;
    const TextFormat::Argument arguments[] = {int64_t{1234}, int64_t{98765}, Common::String(u"/home/user/docs")};
    for (auto _ : state)
        benchmark::DoNotOptimize(formatter->Format(pattern, arguments, 3));
}
BENCHMARK(OurMessageFormat);

void IcuMessageFormat(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat formatter(icu::UnicodeString(kPattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
    {
        state.SkipWithError("ICU refused the pattern");
        return;
    }
    const icu::Formattable arguments[] = {icu::Formattable(int64_t{1234}), icu::Formattable(int64_t{98765}),
                                          icu::Formattable(icu::UnicodeString(u"/home/user/docs"))};
    for (auto _ : state)
    {
        icu::UnicodeString text;
        icu::FieldPosition position;
        status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(formatter.format(arguments, 3, text, position, status));
    }
}
BENCHMARK(IcuMessageFormat);

} // namespace

BENCHMARK_MAIN();
