// parse + to_text of a 100-entry folder listing as the service sends it (about 40 KB).

#include "script/json_object.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string listing_answer() {
    std::string body = "{\"errno\":0,\"guid_info\":\"\",\"list\":[";
    for (int i = 0; i < 100; ++i) {
        // The comma goes only between entries, so the array stays valid JSON.
        if (i > 0) body += ",";
        const std::string n = std::to_string(i);
        body += "{\"server_filename\":\"\\u6587\\u6863 " + n + ".pdf\",\"isdir\":0,\"category\":4,\"size\":" +
                std::to_string(100000 + i) + ",\"fs_id\":" + std::to_string(880000000000 + i) +
                ",\"path\":\"\\/\\u6211\\u7684\\u8d44\\u6e90\\/\\u6587\\u6863 " + n +
                ".pdf\",\"local_ctime\":1700000000,\"local_mtime\":1700000000,\"server_ctime\":1700000000,"
                "\"server_mtime\":1700000000,\"md5\":\"0123456789abcdef0123456789abcdef\",\"unlist\":0,"
                "\"oper_id\":3029190000,\"share\":0,\"wpfile\":0,\"owner_type\":0,\"extent_tinyint7\":0,"
                "\"from_type\":0,\"real_category\":\"pdf\",\"owner_id\":0,\"tkbind_id\":0,\"pl\":0}";
    }
    return body + "],\"request_id\":8899001122,\"guid\":0}";
}

void BM_ParseAndSerialiseListing(benchmark::State& state) {
    const std::string answer = listing_answer();
    // Declared outside the timed loop, so constructing the object is not counted.
    JsonObject json;
    for (auto _ : state) {
        bool ok = json.parse(answer);
        Text text = json.to_text();
        // Keeps the compiler from dropping the parse and the serialisation, whose results are
        // otherwise unused.
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(text);
    }
    // The bytes per iteration are the input size, so the reported rate is answer bytes parsed and
    // written back per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_ParseAndSerialiseListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
