// Settings speed on a 1 MB SMSGW.INI: a cached read, the routing group's 20000 numbered
// reads, one batch of 10000 changes, and Python's configparser reading the same file as the
// plain tool an administrator might script with.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/connections.h"
#include "config/settings.h"

namespace {

std::string gDir;

std::string BenchFile() { return gDir + "SMSGW.INI"; }

// About 1 MB: 50 connections with 5000-entry preference lists would be 5 MB; a realistic
// mix is 50 connection sections of ordinary keys plus two with the longest preference lists (5000 entries).
void MakeFile() {
    char tmpl[] = "/tmp/velm-bench-XXXXXX";
    gDir = std::string(mkdtemp(tmpl)) + "/";
    setenv("VELMSMS_DATA_DIR", gDir.c_str(), 1);
    std::ofstream f(BenchFile(), std::ios::binary);
    f << "[SMSGW]\n";
    for (int i = 1; i <= 50; ++i) f << "Modem" << i << "=SMPP - host" << i << ".example:2775\n";
    f << "WebPort=8800\n";
    for (int i = 1; i <= 50; ++i) {
        f << "[SMPP - host" << i << ".example:2775]\nRouteName=Route" << i << "\n";
        for (int k = 0; k < 30; ++k) f << "Setting" << k << "=value number " << k << "\n";
        int prefs = (i <= 2) ? 5000 : 600;
        for (int r = 1; r <= prefs; ++r) f << "Route" << r << "=+4479" << (1000000 + r) << "*\n";
        for (int r = 1; r <= prefs / 50; ++r) f << "AllowedUser" << r << "=user" << r << "\n";
    }
    f.close();
    struct stat st;
    stat(BenchFile().c_str(), &st);
    fprintf(stderr, "bench file %s: %ld bytes\n", BenchFile().c_str(), long(st.st_size));
    SetConfigurationPaths(BenchFile(), gDir + "MMSC.INI");
}

void BM_CachedReadSetting(benchmark::State& state) {
    ReadSetting("SMSGW", "WebPort");  // first read parses the file
    for (auto _ : state) benchmark::DoNotOptimize(ReadSetting("SMPP - host25.example:2775", "Setting17"));
}
BENCHMARK(BM_CachedReadSetting);

// What the routing group does on OK with 5000 entries: two passes over Route1..Route10000,
// reading each key and comparing it with the entry it should hold.
void BM_RoutingGroup20000Reads(benchmark::State& state) {
    std::string section = "SMPP - host1.example:2775";
    for (auto _ : state) {
        int same = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int r = 1; r <= 10000; ++r) {
                std::string want = r <= 5000 ? "+4479" + std::to_string(1000000 + r) + "*" : "";
                if (ReadSetting(section, "Route" + std::to_string(r)) == want) ++same;
            }
        benchmark::DoNotOptimize(same);
    }
    state.SetLabel("20000 reads+compares per iteration");
}
BENCHMARK(BM_RoutingGroup20000Reads)->Unit(benchmark::kMillisecond);

void BM_Batch10000Changes(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        SettingsBatch batch;
        ++round;
        for (int r = 1; r <= 10000; ++r)
            batch.Write("SMPP - host2.example:2775", "Route" + std::to_string(r),
                        "+44" + std::to_string(round * 100000 + r));
        if (!batch.Commit()) state.SkipWithError("commit failed");
    }
    state.SetLabel("one rewrite of the 1 MB file per iteration");
}
BENCHMARK(BM_Batch10000Changes)->Unit(benchmark::kMillisecond);

// The reference: Python's configparser reading the same file and one value, timed inside
// Python so that interpreter start-up is not counted against it.
void BM_PythonConfigparserRead(benchmark::State& state) {
    std::string cmd =
        "python3 -c \"import configparser,time,sys\n"
        "t=time.perf_counter()\n"
        "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
        "c.read(sys.argv[1])\n"
        "v=c['SMPP - host25.example:2775']['Setting17']\n"
        "print(time.perf_counter()-t)\" '" + BenchFile() + "'";
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        double secs = 0;
        if (!p || fscanf(p, "%lf", &secs) != 1) {
            if (p) pclose(p);
            state.SkipWithError("python3 failed");
            break;
        }
        pclose(p);
        state.SetIterationTime(secs);
    }
    state.SetLabel("parse + one lookup");
}
BENCHMARK(BM_PythonConfigparserRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Ours doing the same as the reference: a fresh parse of the file and one lookup.
void BM_UncachedReadSetting(benchmark::State& state) {
    for (auto _ : state) {
        ini::DropCache();
        benchmark::DoNotOptimize(ReadSetting("SMPP - host25.example:2775", "Setting17"));
    }
    state.SetLabel("parse + one lookup");
}
BENCHMARK(BM_UncachedReadSetting)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    MakeFile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
