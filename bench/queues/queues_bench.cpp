// Outbound queue speed beside the plain tools on the same files:
//  - ListOutboundQueue over 100000 request files against cat reading the same files;
//  - CountOutboundQueue over 1000000 files in 100 subdirectories against
//    find -name '*.REQ' | wc -l.
// The trees are made under /tmp and removed at the end. Both sides run warm (the files are
// read once before timing), so the comparison is of the work done, not of the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/queues/bench_files.h"
#include "queues/listings.h"

namespace {

constexpr int kListFiles = 100000;
constexpr int kCountDirs = 100;
constexpr int kCountPerDir = 10000;

std::string gListRoot, gCountRoot, gTop;
std::vector<std::string> gListNames;

void MakeTrees() {
    char tmpl[] = "/tmp/velm-queue-bench-XXXXXX";
    gTop = std::string(mkdtemp(tmpl)) + "/";
    gListRoot = gTop + "list/";
    gCountRoot = gTop + "count/";
    mkdir(gListRoot.c_str(), 0755);
    mkdir(gCountRoot.c_str(), 0755);
    // Request files as the gateway writes them; a tenth have been retried.
    for (int i = 0; i < kListFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08X.REQ", i);
        WriteSmall(gListRoot + name, RequestBody(i));
        gListNames.push_back(name);
    }
    // The count tree: empty request files, 100 queues of 10000.
    for (int d = 0; d < kCountDirs; ++d) {
        std::string sub = gCountRoot + "SMPP - host" + std::to_string(d) + "-2775/";
        mkdir(sub.c_str(), 0755);
        for (int i = 0; i < kCountPerDir; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%08X.REQ", i);
            int fd = open((sub + name).c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0) {
                perror("create");
                exit(1);
            }
            close(fd);
        }
    }
}

// cat over every request file, in as few invocations as the argument limit allows.
void CatAll() {
    const size_t kChunk = 20000;
    for (size_t start = 0; start < gListNames.size(); start += kChunk) {
        std::vector<std::string> args = {"/bin/cat"};
        for (size_t i = start; i < gListNames.size() && i < start + kChunk; ++i)
            args.push_back(gListRoot + gListNames[i]);
        Run(args, false);
    }
}

void BM_ListOutboundQueue_100k(benchmark::State& state) {
    QueueListing listing;
    size_t overhead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        listing = QueueListing();
        malloc_trim(0);
        size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        ListOutboundQueueIn(gListRoot, &listing);
        state.PauseTiming();
        size_t used = mallinfo2().uordblks - before;
        size_t texts = 0;
        for (const QueueListEntry& e : listing.entries)
            for (int f = 0; f < e.FieldCount(); ++f) texts += std::strlen(e.Field(f));
        overhead = (used - texts) / (listing.entries.empty() ? 1 : listing.entries.size());
        state.ResumeTiming();
    }
    if (listing.entries.size() != size_t(kListFiles)) state.SkipWithError("not every file listed");
    state.counters["rows"] = double(listing.entries.size());
    state.counters["bytes_per_row_besides_texts"] = double(overhead);
}
BENCHMARK(BM_ListOutboundQueue_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Cat_Same100kFiles(benchmark::State& state) {
    for (auto _ : state) CatAll();
}
BENCHMARK(BM_Cat_Same100kFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CountOutboundQueue_1M(benchmark::State& state) {
    uint32_t n = 0;
    for (auto _ : state) n = CountOutboundQueueIn(gCountRoot, false, 0);
    if (n != uint32_t(kCountDirs * kCountPerDir)) state.SkipWithError("wrong count");
    state.counters["files"] = n;
}
BENCHMARK(BM_CountOutboundQueue_1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_FindWcL_Same1MFiles(benchmark::State& state) {
    std::string out;
    for (auto _ : state)
        out = Run({"/bin/sh", "-c", "find \"$0\" -name '*.REQ' | wc -l", gCountRoot}, true);
    if (std::atol(out.c_str()) != kCountDirs * kCountPerDir)
        state.SkipWithError("find counted otherwise");
}
BENCHMARK(BM_FindWcL_Same1MFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeTrees();
    // Warm both trees for both sides.
    CatAll();
    Run({"/bin/sh", "-c", "find \"$0\" -name '*.REQ' | wc -l", gCountRoot}, true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Run({"/bin/rm", "-rf", gTop}, false);
    return 0;
}
