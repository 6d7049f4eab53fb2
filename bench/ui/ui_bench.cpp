// Window system benchmarks, each beside the plain alternative measured in the same run:
// - start of the console (demo program) to its first sheet snapshot on the event stream, beside
//   starting /bin/true;
// - idle resident memory of the console with one browser stream, beside python3's http.server;
// - one snapshot of a dialog holding a 100000-row virtual list view (what is sent: the rows in
//   view), beside serialising every row (what sending the whole list would cost).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/ui/http_client.h"
#include "ui/internal.h"
#include "ui/testhost.h"

namespace {

// A spawned process with the read end of a pipe carrying its standard output; both stay -1 when
// pipe() fails.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& argv, bool withDemoEnv) {
    int p[2];
    if (pipe(p) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        if (withDemoEnv) {
            setenv("VELMSMS_CONSOLE_ADDR", "127.0.0.1:0", 1);
            unsetenv("VELMSMS_CONSOLE_TOKEN");
            unsetenv("VELMSMS_CONSOLE_SESSION");
            setenv("VELMSMS_NO_BROWSER", "1", 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv failed; _exit ends the forked child without running the parent's
        // exit handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    close(p[1]);
    return {pid, p[0]};
}

// Reads the child's output until it holds the console's address line.
std::string ReadAddress(int fd) {
    std::string s;
    char buf[512];
    // Stops once a "token=" line is complete with its newline, or on end of file or a read error,
    // so a child that dies early yields whatever it printed.
    for (;;) {
        size_t at = s.find("token=");
        if (at != std::string::npos && s.find('\n', at) != std::string::npos) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, n);
    }
    return s;
}

void Stop(Child& c) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    close(c.out);
}

const std::string kDemo = std::string(VELM_BIN_DIR) + "/velm-ui-demo";

// Does what a browser does with the printed address: signs in with its token, then reads the
// event stream until the sheet and its first page arrived.
bool WaitForSheet(const std::string& output, std::string* err) {
    size_t at = output.find("Console: http://127.0.0.1:");
    if (at == std::string::npos) {
        *err = "no address";
        return false;
    }
    int port = std::atoi(output.c_str() + at + 26);
    // The token is taken as the 32 characters after "token=" (6 characters long).
    std::string token = output.substr(output.find("token=", at) + 6, 32);
    std::string cookie = testhttp::SignIn(port, token);
    if (cookie.empty()) {
        *err = "sign-in refused";
        return false;
    }
    // The page marker goes to Exchange along with the request; success then only requires a sheet
    // message somewhere in the text that came back.
    std::string got =
        testhttp::Exchange(port,
                           "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nCookie: " + cookie + "\r\n\r\n",
                           10000, "\"kind\":\"page\"");
    if (got.find("\"kind\":\"sheet\"") == std::string::npos) {
        *err = "no sheet";
        return false;
    }
    return true;
}

// The timed span covers spawn, reading the address, sign-in and the event stream; only stopping
// the child is paused.
void BM_StartToFirstSheet(benchmark::State& state) {
    for (auto _ : state) {
        Child c = Spawn({kDemo}, true);
        std::string out = ReadAddress(c.out);
        std::string err;
        bool ok = WaitForSheet(out, &err);
        state.PauseTiming();
        Stop(c);
        if (!ok) {
            // No timing calls after an error: the library stops the benchmark here.
            state.SkipWithError(err.c_str());
            break;
        }
        state.ResumeTiming();
    }
}
// Real time, because most of the work happens in the child and in waiting, which the benchmark
// thread's CPU time would miss.
BENCHMARK(BM_StartToFirstSheet)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Uses the same Spawn, pipe included, so the baseline pays the same fork, pipe and exec costs;
// closing out each time keeps descriptors from piling up.
void BM_StartTrue(benchmark::State& state) {
    for (auto _ : state) {
        Child c = Spawn({"/bin/true"}, false);
        waitpid(c.pid, nullptr, 0);
        close(c.out);
    }
}
BENCHMARK(BM_StartTrue)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// VmRSS is given in kB; atol skips the spaces and stops at " kB". The result is -1 when no such
// line is read.
long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void BM_IdleRssConsole(benchmark::State& state) {
    for (auto _ : state) {
        Child c = Spawn({kDemo}, true);
        std::string out = ReadAddress(c.out);
        // The stream runs in a thread that is joined at once, so the 1.5 s wait starts only after
        // WaitForSheet has returned.
        std::thread stream([out] {
            std::string err;
            WaitForSheet(out, &err);
        });
        stream.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        state.counters["rss_kb"] = static_cast<double>(RssKb(c.pid));
        Stop(c);
    }
}
BENCHMARK(BM_IdleRssConsole)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_IdleRssPythonHttpServer(benchmark::State& state) {
    for (auto _ : state) {
        Child c =
            Spawn({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "0"}, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        state.counters["rss_kb"] = static_cast<double>(RssKb(c.pid));
        Stop(c);
    }
}
BENCHMARK(BM_IdleRssPythonHttpServer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- the virtual list ---------------------------------------------------------------------

enum { IDC_LIST = 101 };
// One list view of four columns with UI_VIRTUAL; its row texts come from ListProc through
// UI_GETROW.
const DialogTemplate kList = {
    "DIALOG_LIST",
    "List",
    {
        {ListView(IDC_LIST, "Number:10|Recipient:16|Connection:20|Status:12", 14, UI_VIRTUAL)},
    }};
// Row texts are computed from the row number. Row 8 gives "9", "+447910000008", "SMPP -
// smsc1:2775" (8 % 7 = 1) and "Sent" (8 % 3 = 2). Every event returns 0.
intptr_t ListProc(Window* w, const Event& e) {
    if (e.msg == UI_INIT) SetRowCount(w, IDC_LIST, 100000);
    if (e.msg == UI_GETROW) {
        static const char* const kStatus[] = {"Failed", "Waiting", "Sent"};
        switch (e.col) {
            case 0:
                *e.text = std::to_string(e.row + 1);
                break;
            case 1:
                *e.text = "+4479" + std::to_string(10000000 + e.row);
                break;
            case 2:
                *e.text = "SMPP - smsc" + std::to_string(e.row % 7) + ":2775";
                break;
            default:
                *e.text = kStatus[e.row % 3];
        }
    }
    return 0;
}

void BM_VirtualListSnapshot(benchmark::State& state) {
    TestHost host;
    Window* w = host.Open(kList, ListProc);
    size_t bytes = 0;
    for (auto _ : state) {
        RedrawRows(w, IDC_LIST);
        std::string json = ui::SnapshotJson(w);
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    // Holds the size of the last snapshot, for comparison with the reference's bytes_sent.
    state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VirtualListSnapshot)->Unit(benchmark::kMicrosecond);

void BM_AllRowsSerialised_Reference(benchmark::State& state) {
    TestHost host;
    Window* w = host.Open(kList, ListProc);
    size_t bytes = 0;
    for (auto _ : state) {
        // Quotes every row text without escaping; the texts ListProc produces contain no quotes,
        // so the result is still a valid JSON array.
        std::string json = "[";
        for (int r = 0; r < 100000; ++r) {
            if (r) json += ',';
            json += '"';
            json += ItemText(w, IDC_LIST, r);
            json += '"';
        }
        json += ']';
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AllRowsSerialised_Reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
