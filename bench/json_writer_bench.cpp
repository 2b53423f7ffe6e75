// The compact JSON writer against the JSON library's fast writer on a listing-sized document.
#include <benchmark/benchmark.h>

#include <string>

#include <json/writer.h>

#include "enterprise/rest_api/common/json_writer.h"

namespace
{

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
        item["path"] = "/home/user/projects/r\xc3\xa9sum\xc3\xa9s/" + name;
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

const Json::Value& Listing()
{
    static const Json::Value listing = MakeListing(500);
    return listing;
}

void BM_WriteJson(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RestApi::WriteJson(Listing()));
}
BENCHMARK(BM_WriteJson);

void BM_FastWriter(benchmark::State& state)
{
    Json::FastWriter writer;
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.write(Listing()));
}
BENCHMARK(BM_FastWriter);

} // namespace

BENCHMARK_MAIN();
