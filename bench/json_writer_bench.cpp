// The compact JSON writer against the JSON library's fast writer on a listing-sized document whose text
// both write byte for byte the same (ASCII: the library's writer escapes every other byte). Repetitions
// interleave; the ratio of the best times is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <json/writer.h>

#include "bench_host.h"
#include "enterprise/rest_api/common/json_writer.h"

namespace
{

// Builds one fixed listing document and times two JSON writers on it. main first demands identical
// output from both, then runs them in interleaved rounds; Time measures each round in thread CPU
// time and records it in best, from which the final ratios come.
Json::Value MakeListing(int count)
{
    Json::Value items(Json::arrayValue);
    for (int i = 0; i < count; ++i)
    {
        Json::Value item(Json::objectValue);
        const std::string name = "document-" + std::to_string(i) + ".txt";
        item["type"] = "file";
        item["fileType"] = "regular";
        item["name"] = name;
        // The quotes in the path make both writers escape characters in each item, while the text
        // stays ASCII.
        item["path"] = "/home/user/projects/resumes \"2021\"/" + name;
        item["size"] = Json::UInt64(1024) * static_cast<Json::UInt64>(i + 1);
        item["lastChange"] = "2021-03-04T05:06:07.000Z";
        item["meta"]["isNotarized"] = "false";
        items.append(item);
    }
    Json::Value listing(Json::objectValue);
    listing["items"] = items;
    listing["paging"]["after"] = "500";
    return listing;
}

// Built once, during main's comparison of the outputs, so the timed loops only read it.
const Json::Value& Listing()
{
    static const Json::Value listing = MakeListing(500);
    return listing;
}

BenchHost::Best best;

// The label is the key that main later passes to Ratio and Spread, and it differs from the
// registered benchmark name.
template <typename Write>
void Time(benchmark::State& state, const char* name, Write write)
{
    const double start = BenchHost::ThreadSeconds();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(write(Listing()));
    }
    const double seconds = BenchHost::ThreadSeconds() - start;
    best.Record(name, state, seconds);
}

void OurWriter(benchmark::State& state) { Time(state, "ours", RestApi::WriteJson); }

void FastWriter(benchmark::State& state)
{
    Json::FastWriter writer;
    // Captured by reference because write is not const; one writer serves all iterations of the
    // round.
    Time(state, "fast", [&writer](const Json::Value& value) { return writer.write(value); });
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Without equal bytes the ratio would compare different work, so a mismatch ends the program
    // before any timing.
    if (RestApi::WriteJson(Listing()) != Json::FastWriter().write(Listing()))
    {
        std::fprintf(stderr, "json_writer_bench: the two writers do not write the same bytes\n");
        return 1;
    }
    BenchHost::RunInterleaved(5, {{"WriteJson", OurWriter, 300}, {"FastWriter", FastWriter, 300}});
    std::printf("500-item listing: WriteJson / FastWriter = %.2f best, round ratios %s (goal <= 0.5)\n",
                best.Ratio("ours", "fast"), best.Spread("ours", "fast").c_str());
    benchmark::Shutdown();
    return 0;
}
