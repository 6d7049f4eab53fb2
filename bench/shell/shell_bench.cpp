// Console benchmarks, each beside the plain alternative measured in the same run:
// - start of the real console (velmsms-config with its companion libraries and an empty data
//   directory) to its first sheet state on the event stream, beside starting /bin/true;
//   the console's resident memory once the sheet is up is reported as a counter (RSS_kB);
// - a service status query of the supervisor backend (IsGatewayActive: pid file and /proc),
//   beside reading one small file with plain stdio.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/shell/console_process.h"

namespace {

testprog::Sandbox& TheSandbox() {
    static testprog::Sandbox s;
    return s;
}

long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
}

void BM_ConsoleStartToFirstSheet(benchmark::State& state) {
    testprog::Sandbox& s = TheSandbox();
    long rss = 0;
    for (auto _ : state) {
        testprog::ConsoleProcess c;
        if (!c.Start(s) || !c.WaitOutput("Console: ", 1, 20000)) {
            state.SkipWithError("the console did not start");
            break;
        }
        std::string st = c.FirstState();
        if (testprog::PagesOf(st).empty()) {
            state.SkipWithError("no sheet on the event stream");
            break;
        }
        state.PauseTiming();
        rss = RssKb(c.pid);
        c.Kill();
        state.ResumeTiming();
    }
    state.counters["RSS_kB"] = static_cast<double>(rss);
}
BENCHMARK(BM_ConsoleStartToFirstSheet)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlainTrueStart(benchmark::State& state) {
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/true", "true", static_cast<char*>(nullptr));
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(BM_PlainTrueStart)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ServiceStatusQuery(benchmark::State& state) {
    testprog::Sandbox& s = TheSandbox();
    std::filesystem::create_directories(s.priv + "services");
    testprog::WriteText(s.priv + "services/VelmSMS.service",
                        "DisplayName=x\nExecutable=/bin/true\n");
    testprog::WriteText(s.priv + "services/VelmSMS.pid", std::to_string(getpid()) + " 0\n");
    if (s.State("VelmSMS") != "start pending")
        state.SkipWithError("the service does not read as started");
    for (auto _ : state) benchmark::DoNotOptimize(s.State("VelmSMS"));
    // The pid file names this process: the sandbox would end "the service" at exit.
    std::filesystem::remove(s.priv + "services/VelmSMS.pid");
}
BENCHMARK(BM_ServiceStatusQuery);

void BM_PlainSmallFileRead(benchmark::State& state) {
    testprog::Sandbox& s = TheSandbox();
    testprog::WriteText(s.priv + "plain.txt", "12345 0\n");
    for (auto _ : state) {
        FILE* f = fopen((s.priv + "plain.txt").c_str(), "r");
        char buf[64];
        benchmark::DoNotOptimize(fgets(buf, sizeof buf, f));
        fclose(f);
    }
}
BENCHMARK(BM_PlainSmallFileRead);

}  // namespace

BENCHMARK_MAIN();
