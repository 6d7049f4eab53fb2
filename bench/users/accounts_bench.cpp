// Account store speed with 100000 accounts: type-ahead (SMSFindFirstUserRecord), records by
// index (SMSGetUserRecord, one at random and a walk over all), a single add, each beside the
// sqlite3 command-line tool running the same query on the same database file.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/users/store_fixture.h"

namespace {

using namespace bench_store;

// Typed texts: one letter, two letters, a longer prefix, a whole name, and one that finds nothing.
const char* kTyped[] = {"t", "ol", "victor12", "peggy", "zz"};

void BM_FindFirstUserRecord(benchmark::State& state) {
    const char* text = kTyped[state.range(0)];
    UserAccountRecord r;
    int index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(index = SMSFindFirstUserRecord(gHandle, text, &r));
    state.SetLabel(std::string("\"") + text + "\" -> " + std::to_string(index));
}
BENCHMARK(BM_FindFirstUserRecord)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_Sqlite3Cli_FindFirst(benchmark::State& state) {
    std::string sql = std::string(
                          "SELECT record FROM accounts WHERE id = (SELECT min(id) FROM accounts "
                          "WHERE name LIKE '") +
                      kTyped[state.range(0)] + "%')";
    for (auto _ : state) Sqlite3Cli(sql);
}
BENCHMARK(BM_Sqlite3Cli_FindFirst)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetUserRecord_RandomIndex(benchmark::State& state) {
    std::mt19937 rng(7);
    UserAccountRecord r;
    for (auto _ : state)
        benchmark::DoNotOptimize(SMSGetUserRecord(gHandle, int(rng() % kAccounts), &r));
}
BENCHMARK(BM_GetUserRecord_RandomIndex)->Unit(benchmark::kMicrosecond);

void BM_Sqlite3Cli_RecordAtIndex(benchmark::State& state) {
    for (auto _ : state) Sqlite3Cli("SELECT record FROM accounts ORDER BY id LIMIT 1 OFFSET 54321");
}
BENCHMARK(BM_Sqlite3Cli_RecordAtIndex)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GetUserRecord_WalkAll(benchmark::State& state) {
    UserAccountRecord r;
    for (auto _ : state) {
        int n = 0;
        while (SMSGetUserRecord(gHandle, n, &r)) ++n;
        if (n != kAccounts) state.SkipWithError("walk missed accounts");
    }
}
BENCHMARK(BM_GetUserRecord_WalkAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Cli_DumpAll(benchmark::State& state) {
    for (auto _ : state) Sqlite3Cli("SELECT record FROM accounts ORDER BY id");
}
BENCHMARK(BM_Sqlite3Cli_DumpAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// Callers open the store for each operation: the cost of an open and a close.
void BM_OpenCloseUserFile(benchmark::State& state) {
    for (auto _ : state) {
        int handle = 0;
        if (!SMSOpenUserFile(&handle, GENERIC_READ)) state.SkipWithError("open failed");
        SMSCloseUserFile(handle);
    }
}
BENCHMARK(BM_OpenCloseUserFile)->Unit(benchmark::kMicrosecond);

// One committed change (a synchronous commit to disk), for scale.
void BM_AddUser_Replace(benchmark::State& state) {
    UserAccountRecord r;
    SMSGetUserRecord(gHandle, 500, &r);
    for (auto _ : state) {
        ++r.maxPerDay;
        if (!SMSAddUser(gHandle, &r)) state.SkipWithError("add failed");
    }
}
BENCHMARK(BM_AddUser_Replace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeStore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SMSCloseUserFile(gHandle);
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
