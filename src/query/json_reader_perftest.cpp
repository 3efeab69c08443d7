// How fast the answer reader gets through the largest body we accept, for
// the shapes that cost most: one huge ignored string, many small ignored
// members, and deep nesting.
#include <benchmark/benchmark.h>

#include <string>

#include "query/usage_client.h"

namespace {

// Puts the filler after a real five_hour member as the value of "x", so the reader must read the
// known member and then skip the whole filler.
std::string padded(std::string filler) {
  std::string doc = R"({"five_hour":{"utilization":42.5,"resets_at":"2026-12-16T15:00:00Z"},"x":)";
  doc += filler;
  doc += "}";
  return doc;
}

void readDocument(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    Result<RawUsage> r = parseUsageResponse(doc);
    benchmark::DoNotOptimize(r);
  }
  // Counting bytes over all iterations makes the report a throughput per byte of document.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_HugeIgnoredString(benchmark::State& state) {
  // 100 bytes under the bound leave room for the wrapper, so the whole document stays near
  // kMaxBodyBytes.
  readDocument(state, padded("\"" + std::string(kMaxBodyBytes - 100, 'a') + "\""));
}

void BM_ManyIgnoredMembers(benchmark::State& state) {
  std::string filler = "{";
  while (filler.size() < kMaxBodyBytes - 100) filler += "\"k\":[1.5e3,true,null,\"v\"],";
  filler += "\"end\":0}";
  readDocument(state, padded(filler));
}

void BM_DeepNesting(benchmark::State& state) {
  // 9000 nested arrays inside the ignored member.
  readDocument(state, padded(std::string(9000, '[') + std::string(9000, ']')));
}

void BM_TypicalAnswer(benchmark::State& state) {
  // A realistic small answer, for comparison with the worst cases.
  readDocument(state,
               R"({"five_hour":{"utilization":42.5,"resets_at":"2026-12-16T15:00:00.511+00:00"},)"
               R"("seven_day":{"utilization":17,"resets_at":"2026-12-21T09:00:00Z"},)"
               R"("extra_usage":{"is_enabled":false}})");
}

}  // namespace

BENCHMARK(BM_HugeIgnoredString);
BENCHMARK(BM_ManyIgnoredMembers);
BENCHMARK(BM_DeepNesting);
BENCHMARK(BM_TypicalAnswer);
BENCHMARK_MAIN();
