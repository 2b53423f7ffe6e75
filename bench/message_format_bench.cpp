// Formatting a three-argument message: our formatter against ICU's MessageFormat on the same pattern
// (ICU's parsed once, ours handed the pattern text on every call, as callers do), both writing the same
// text. Repetitions interleave; the ratio of the best times and the spread of the rounds are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>

#include "bench_host.h"
#include "text_format/message_format.h"

namespace
{

// The timed runs and SameText share this pattern, so the equality check covers the text that is
// measured. Its placeholders 0 to 2 index the three-element argument arrays.
const char16_t kPattern[] = u"Copied {0} of {1} files into the folder {2}.";

BenchHost::Best best;

void OurMessageFormat(benchmark::State& state)
{
    auto formatter = TextFormat::MessageFormat::Create();
    // Converted once, before the clock is read, so the loop pays for formatting and not for
    // building the pattern string.
    const Common::String pattern = kPattern;
    const TextFormat::Argument arguments[] = {int64_t{1234}, int64_t{98765}, Common::String(u"/home/user/docs")};
    const double start = BenchHost::ThreadSeconds();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(formatter->Format(pattern, arguments, 3));
    }
    const double seconds = BenchHost::ThreadSeconds() - start;
    best.Record("ours", state, seconds);
}

void IcuMessageFormat(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    // The pattern is parsed here, outside the timed loop. A parse error comes back only through
    // status, so it has to be tested before the first format call.
    icu::MessageFormat formatter(icu::UnicodeString(kPattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
    {
        state.SkipWithError("ICU refused the pattern");
        return;
    }
    const icu::Formattable arguments[] = {icu::Formattable(int64_t{1234}), icu::Formattable(int64_t{98765}),
                                          icu::Formattable(icu::UnicodeString(u"/home/user/docs"))};
    const double start = BenchHost::ThreadSeconds();
    for (auto _ : state)
    {
        // ICU appends to the string it is given, so a string kept across iterations would grow
        // with every pass.
        icu::UnicodeString text;
        icu::FieldPosition position;
        // ICU calls return early when status already holds a failure, so it is reset before each
        // call.
        status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(formatter.format(arguments, 3, text, position, status));
    }
    const double seconds = BenchHost::ThreadSeconds() - start;
    best.Record("icu", state, seconds);
}

// Both write the same text.
bool SameText()
{
    UErrorCode status = U_ZERO_ERROR;
    // No check is needed right after this: a failed status makes the later format call do nothing
    // and still fails the U_SUCCESS test at the end.
    icu::MessageFormat icu(icu::UnicodeString(kPattern), icu::Locale::getDefault(), status);
    const icu::Formattable icuArguments[] = {icu::Formattable(int64_t{1234}), icu::Formattable(int64_t{98765}),
                                             icu::Formattable(icu::UnicodeString(u"/home/user/docs"))};
    icu::UnicodeString text;
    icu::FieldPosition position;
    icu.format(icuArguments, 3, text, position, status);
    const TextFormat::Argument arguments[] = {int64_t{1234}, int64_t{98765}, Common::String(u"/home/user/docs")};
    const Common::String ours = TextFormat::MessageFormat::Create()->Format(kPattern, arguments, 3);
    // The length is passed along because ICU's buffer need not end in a null character.
    return U_SUCCESS(status) && ours == Common::String(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Runs before any timing, since a ratio between formatters that write different text would
    // compare different work.
    if (!SameText())
    {
        std::fprintf(stderr, "message_format_bench: the two formatters do not write the same text\n");
        return 1;
    }
    BenchHost::RunInterleaved(5, {{"OurMessageFormat", OurMessageFormat, 200000},
                                  {"IcuMessageFormat", IcuMessageFormat, 200000}});
    // The two names must match those given to Record in the benchmark functions. A value below 1
    // means ours took less time.
    std::printf("three-argument message: ours / ICU MessageFormat = %.2f best, round ratios %s (goal <= 0.5)\n",
                best.Ratio("ours", "icu"), best.Spread("ours", "icu").c_str());
    benchmark::Shutdown();
    return 0;
}
