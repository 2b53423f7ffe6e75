// Adding traits of ascending names to a traits holder against the floor of the same work: the same traits
// bisected by name into a plain vector. Printed: the holder's ratio to that anchor at 100 000 traits, and
// how its time per add grows from 10 000 to 100 000 traits (1 for O(log n) amortised, 10 for O(n)).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "enterprise/common/por/traits_holder.h"

namespace
{

// Times the same ascending adds against two containers, the traits holder and a name-sorted vector
// of owning pointers, at two sizes. Each run builds fresh traits outside its own clock, moves them
// in one by one, and hands the summed seconds to the shared best under a label made of the
// container and the count. After the interleaved runs, main looks the results up by those same
// labels, so a label changed in one place must change in the other.
class NilUnit final : public Por::View::Unit
{
public:
    void Accept(Por::View::UnitReader& reader) const override { reader.Visit(nil_); }
    const Por::View::Traits& GetTraits() const override { return Por::kEmptyTraitsHolder; }

private:
    Por::View::NilValue nil_;
};

class NamedTrait final : public Por::View::Trait
{
public:
    explicit NamedTrait(std::string name) : name_(Por::Name::Owning(std::move(name))) {}
    const Por::Name& GetName() const override { return name_; }
    const Por::View::Unit& GetValue() const override { return value_; }

private:
    Por::Name name_;
    NilUnit value_;
};

// Names are padded to seven digits so that strcmp order equals creation order: without padding,
// "trait10" would sort before "trait9". A name takes 5 + 7 characters and the terminator, 13 of
// the 16 bytes. Each trait gets its own string, since the buffer is overwritten on the next pass.
std::vector<std::unique_ptr<Por::View::Trait>> MakeTraits(int count)
{
    std::vector<std::unique_ptr<Por::View::Trait>> traits;
    traits.reserve(static_cast<std::size_t>(count));
    char name[16];
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(name, sizeof name, "trait%07d", i);
        traits.push_back(std::make_unique<NamedTrait>(name));
    }
    return traits;
}

BenchHost::Best best;

template <int kCount>
void Holder(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state)
    {
        auto traits = MakeTraits(kCount);
        const double start = BenchHost::ThreadSeconds();
        {
            Por::TraitsHolder holder;
            for (auto& trait : traits)
                holder.Add(std::move(trait));
            // The clock is read before the closing brace, so destroying the holder and its traits
            // stays out of the sum, just as MakeTraits does.
            seconds += BenchHost::ThreadSeconds() - start;
        }
    }
    best.Record("holder " + std::to_string(kCount), state, seconds);
}

template <int kCount>
void Vector(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state)
    {
        auto traits = MakeTraits(kCount);
        const double start = BenchHost::ThreadSeconds();
        {
            std::vector<std::unique_ptr<Por::View::Trait>> held;
            for (auto& trait : traits)
            {
                const char* name = trait->GetName().TextOrEmpty();
                // With ascending names the search ends at held.end(), so the insert shifts no
                // elements; the anchor's cost is the bisection, the append and the vector's
                // occasional regrowth. Names in another order would add shifting and change what
                // the ratio means.
                const auto at = std::lower_bound(held.begin(), held.end(), name, [](const auto& h, const char* n) {
                    return std::strcmp(h->GetName().TextOrEmpty(), n) < 0;
                });
                held.insert(at, std::move(trait));
            }
            seconds += BenchHost::ThreadSeconds() - start;
        }
    }
    best.Record("vector " + std::to_string(kCount), state, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchHost::RunInterleaved(3, {{"Add10k/holder", Holder<10000>, 3},
                                  {"Add10k/vector", Vector<10000>, 3},
                                  {"Add100k/holder", Holder<100000>, 1},
                                  {"Add100k/vector", Vector<100000>, 1}});
    std::printf("100 000 adds: holder / bisected vector = %.2f best, round ratios %s\n",
                best.Ratio("holder 100000", "vector 100000"), best.Spread("holder 100000", "vector 100000").c_str());
    // The larger run makes ten times as many adds, so the ratio of whole times is divided by 10 to
    // give time per add: a run 12 times as long prints 1.20.
    std::printf("time per add, 100 000 / 10 000 traits = %.2f (1 for O(log n), 10 for O(n))\n",
                best.Ratio("holder 100000", "holder 10000") / 10);
    benchmark::Shutdown();
    return 0;
}
