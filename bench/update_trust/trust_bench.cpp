// Time to verify a signed update before it may run: the signature check
// alone, and the whole check with the version comparison. The files come
// from run.sh (ORBEL_TRUST_BENCH_DIR): "good" passes, "tampered" fails at the
// digest, so both walk the whole file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <orbel/build_config.hpp>

#include "core/update_trust.hpp"

namespace {

std::filesystem::path file(const char* name)
{
    const char* dir = std::getenv("ORBEL_TRUST_BENCH_DIR");
    return std::filesystem::path(dir ? dir : ".") / name;
}

void verifySignerGood(benchmark::State& state)
{
    const auto path = file("good");
    for (auto _ : state) {
        auto r = orbel::verifySigner(path, orbel::config::UpdateSignerName);
        if (!r)
            state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void verifyUpdateFileGood(benchmark::State& state)
{
    const auto path = file("good");
    for (auto _ : state) {
        auto r = orbel::verifyUpdateFile(path);
        if (!r)
            state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void verifySignerTampered(benchmark::State& state)
{
    const auto path = file("tampered");
    for (auto _ : state) {
        auto r = orbel::verifySigner(path, orbel::config::UpdateSignerName);
        if (r)
            state.SkipWithError("a tampered file passed");
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(verifySignerGood)->Unit(benchmark::kMillisecond);
BENCHMARK(verifyUpdateFileGood)->Unit(benchmark::kMillisecond);
BENCHMARK(verifySignerTampered)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
