// The queue and inbox viewers beside the plain tools on the same files, in the same run:
//  - opening the outbound queue viewer on 100000 request files (listing, sorting, the first
//    screen of rows) against cat reading the same files;
//  - deleting 10000 selected requests from the viewer against rm of the same files;
//  - opening the received SMS viewer on 100000 inbox files against cat of the same files.
// The viewers run on the test host (the window system without a browser). Both sides run warm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/queues/bench_files.h"
#include "config/settings.h"
#include "queues/inbox_viewers.h"
#include "queues/smsq_dialog.h"
#include "ui/testhost.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kDelete = 10000;
constexpr int kScreenRows = 30;

std::string gTop, gQueue, gInbox, gDeleteDir;
std::vector<std::string> gQueueNames, gInboxNames;

// A tool over many files, in as few invocations as the argument limit allows.
void ToolOver(const char* tool, const std::string& dir, const std::vector<std::string>& names) {
    const size_t kChunk = 20000;
    for (size_t start = 0; start < names.size(); start += kChunk) {
        std::vector<std::string> args = {tool};
        if (std::string(tool) == "/bin/rm") args.push_back("-f");
        for (size_t i = start; i < names.size() && i < start + kChunk; ++i)
            args.push_back(dir + names[i]);
        Run(args);
    }
}

void MakeTrees() {
    char tmpl[] = "/tmp/velm-viewer-bench-XXXXXX";
    gTop = std::string(mkdtemp(tmpl)) + "/";
    gQueue = gTop + "Q/";
    gInbox = gTop + "SMS-IN/";
    gDeleteDir = gTop + "DEL/";
    for (const std::string& d : {gQueue, gInbox, gDeleteDir}) mkdir(d.c_str(), 0755);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08X.REQ", i);
        WriteSmall(gQueue + name, RequestBody(i));
        gQueueNames.push_back(name);
        std::snprintf(name, sizeof name, "%08X.SMS", i);
        WriteSmall(gInbox + name, "[SMS-IN]\r\nSender=+4479" + std::to_string(10000000 + i) +
                                      "\r\nPhoneNumber=+447700900000\r\nData=Reply " +
                                      std::to_string(i) + " YES\r\nModemName=SMPP - host:2775\r\n");
        gInboxNames.push_back(name);
    }
    setenv("VELMSMS_DATA_DIR", gTop.c_str(), 1);
    SetConfigurationPaths(gTop + "SMSGW.INI", gTop + "MMSC.INI");
    WriteSmall(gTop + "SMSGW.INI", "[SMSGW]\r\nQDir=" + gQueue + "\r\nSmsInDir=" + gInbox + "\r\n");
}

// Opens a viewer, draws its first screen of rows and closes it; the rows it listed.
int OpenViewer(const QueueViewerKind& kind) {
    TestHost host;
    Window* w =
        host.Open(QueueViewerTemplate(kind), QueueViewerProc, const_cast<QueueViewerKind*>(&kind));
    int rows = ItemCount(w, IDC_SMSQ_LIST);
    for (int r = 0; r < kScreenRows && r < rows; ++r)
        for (int c = 0; c < kind.columnCount; ++c)
            benchmark::DoNotOptimize(host.RowText(w, IDC_SMSQ_LIST, r, c));
    host.PressEscape(w);
    return rows;
}

void BM_OpenOutboundQueueViewer_100k(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) rows = OpenViewer(OutboundQueueViewer());
    if (rows != kFiles) state.SkipWithError("not every request listed");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenOutboundQueueViewer_100k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

void BM_Cat_Same100kRequests(benchmark::State& state) {
    for (auto _ : state) ToolOver("/bin/cat", gQueue, gQueueNames);
}
BENCHMARK(BM_Cat_Same100kRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_OpenReceivedSmsViewer_100k(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) rows = OpenViewer(ReceivedSmsViewer());
    if (rows != kFiles) state.SkipWithError("not every message listed");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenReceivedSmsViewer_100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Cat_Same100kInboxFiles(benchmark::State& state) {
    for (auto _ : state) ToolOver("/bin/cat", gInbox, gInboxNames);
}
BENCHMARK(BM_Cat_Same100kInboxFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The requests to delete, made afresh before each round (not timed).
std::vector<std::string> MakeDeleteSet() {
    std::vector<std::string> names;
    for (int i = 0; i < kDelete; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "D%07d.REQ", i);
        WriteSmall(gDeleteDir + name, RequestBody(i));
        names.push_back(name);
    }
    return names;
}

void BM_DeleteSelected_10k(benchmark::State& state) {
    WriteSmall(gTop + "SMSGW.INI", "[SMSGW]\r\nQDir=" + gDeleteDir + "\r\n");
    int left = -1;
    for (auto _ : state) {
        state.PauseTiming();
        MakeDeleteSet();
        {
            TestHost host;
            Window* w = host.Open(QueueViewerTemplate(OutboundQueueViewer()), QueueViewerProc,
                                  const_cast<QueueViewerKind*>(&OutboundQueueViewer()));
            std::vector<int> all(size_t(ItemCount(w, IDC_SMSQ_LIST)));
            for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
            host.PickMany(w, IDC_SMSQ_LIST, all);
            host.AnswerNext(IDYES);
            state.ResumeTiming();
            host.Click(w, IDC_SMSQ_DELETE);
            state.PauseTiming();
            left = ItemCount(w, IDC_SMSQ_LIST);
            host.PressEscape(w);
        }
        state.ResumeTiming();
    }
    WriteSmall(gTop + "SMSGW.INI", "[SMSGW]\r\nQDir=" + gQueue + "\r\nSmsInDir=" + gInbox + "\r\n");
    if (left != 0) state.SkipWithError("rows left after the delete");
}
BENCHMARK(BM_DeleteSelected_10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_Rm_Same10kFiles(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> names = MakeDeleteSet();
        state.ResumeTiming();
        ToolOver("/bin/rm", gDeleteDir, names);
    }
}
BENCHMARK(BM_Rm_Same10kFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeTrees();
    ToolOver("/bin/cat", gQueue, gQueueNames);
    ToolOver("/bin/cat", gInbox, gInboxNames);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Run({"/bin/rm", "-rf", gTop});
    return 0;
}
