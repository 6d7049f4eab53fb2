// Memory of a 50 MB SMSGW.INI: the console's peak and settled resident size over a read, one
// apply and the reads after it, beside Python's configparser reading the same file. Each side
// runs in a child process of its own, so that one measurement never carries the other's pages.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/ini.h"

namespace {

std::string gDir;

std::string BigFile() {
    return gDir + "SMSGW.INI";
}

// About 50 MB in the shape of a large installation: 450 connection sections, each with its
// ordinary settings and a preference list of 4500 routes and 90 allowed users.
double MakeBigFile() {
    char tmpl[] = "/tmp/velm-bench-mem-XXXXXX";
    gDir = std::string(mkdtemp(tmpl)) + "/";
    std::ofstream f(BigFile(), std::ios::binary);
    f << "[SMSGW]\n";
    for (int i = 1; i <= 450; ++i) f << "Modem" << i << "=SMPP - host" << i << ".example:2775\n";
    f << "WebPort=8800\n";
    for (int i = 1; i <= 450; ++i) {
        f << "[SMPP - host" << i << ".example:2775]\nRouteName=Route" << i << "\n";
        for (int k = 0; k < 30; ++k) f << "Setting" << k << "=value number " << k << "\n";
        for (int r = 1; r <= 4500; ++r) f << "Route" << r << "=+4479" << (1000000 + r) << "*\n";
        for (int r = 1; r <= 90; ++r) f << "AllowedUser" << r << "=user" << r << "\n";
    }
    f.close();
    struct stat st;
    stat(BigFile().c_str(), &st);
    return double(st.st_size);
}

// VmHWM (peak) or VmRSS (now) of this process, in bytes.
double StatusBytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::atof(line.c_str() + std::strlen(field) + 1) * 1024.0;
    return 0;
}

struct Figures {
    double before, peak, settled, seconds;
};

// Runs fn in a child process and brings back its figures through a pipe.
template <typename Fn>
bool InChild(Fn fn, Figures* out) {
    int p[2];
    if (pipe(p) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        Figures f = fn();
        ssize_t n = write(p[1], &f, sizeof f);
        _exit(n == ssize_t(sizeof f) ? 0 : 1);
    }
    close(p[1]);
    ssize_t n = read(p[0], out, sizeof *out);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n == ssize_t(sizeof *out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Report(benchmark::State& state, const Figures& f, double fileBytes) {
    const double mb = 1024.0 * 1024.0;
    state.counters["file_MB"] = fileBytes / mb;
    state.counters["start_MB"] = f.before / mb;
    state.counters["peak_MB"] = f.peak / mb;
    state.counters["settled_MB"] = f.settled / mb;
    state.counters["peak_per_file"] = f.peak / fileBytes;
    state.SetIterationTime(f.seconds);
}

double gFileBytes = 0;

// What the console does: settings read (the file parsed), one page applied (read-modify-write
// of the whole file), settings read again (the new file parsed); then the figures.
void BM_ConsoleReadApplyRead50MB(benchmark::State& state) {
    for (auto _ : state) {
        Figures f{};
        bool ok = InChild(
            [] {
                Figures r{};
                r.before = StatusBytes("VmRSS:");
                auto start = std::chrono::steady_clock::now();
                std::string port = ini::ReadString(BigFile(), "SMSGW", "WebPort");
                bool applied = ini::WriteString(BigFile(), "SMSGW", "WebPort", port + "1");
                std::string again =
                    ini::ReadString(BigFile(), "SMPP - host7.example:2775", "Route4000");
                r.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!applied || again.empty()) r.seconds = -1;
                r.peak = StatusBytes("VmHWM:");
                r.settled = StatusBytes("VmRSS:");
                return r;
            },
            &f);
        if (!ok || f.seconds < 0) {
            state.SkipWithError("the console's read/apply/read failed");
            break;
        }
        Report(state, f, gFileBytes);
    }
    state.SetLabel("read, apply one key, read");
}
BENCHMARK(BM_ConsoleReadApplyRead50MB)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The reference: Python's configparser reading the same file and one value.
void BM_PythonConfigparserRead50MB(benchmark::State& state) {
    std::string cmd =
        "python3 -c \"import configparser,time,sys\n"
        "def rss(f):\n"
        "  for l in open('/proc/self/status'):\n"
        "    if l.startswith(f): return int(l.split()[1])*1024\n"
        "b=rss('VmRSS:')\n"
        "t=time.perf_counter()\n"
        "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
        "c.read(sys.argv[1])\n"
        "v=c['SMPP - host7.example:2775']['Route4000']\n"
        "s=time.perf_counter()-t\n"
        "print(b,rss('VmHWM:'),rss('VmRSS:'),s)\" '" +
        BigFile() + "'";
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        Figures f{};
        if (!p || fscanf(p, "%lf %lf %lf %lf", &f.before, &f.peak, &f.settled, &f.seconds) != 4) {
            if (p) pclose(p);
            state.SkipWithError("python3 failed");
            break;
        }
        pclose(p);
        Report(state, f, gFileBytes);
    }
    state.SetLabel("parse + one lookup");
}
BENCHMARK(BM_PythonConfigparserRead50MB)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    gFileBytes = MakeBigFile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
