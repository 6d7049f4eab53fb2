// Monitoring speed beside the plain tools on the same files:
//  - one refresh of the status page with 200 connections and 50 MMSC routes, all with status
//    texts, the counters and the real gateway service running, against cat of the same status
//    and counter files;
//  - the Statistics dialog opened on 25 years of daily counts, against od of the same files;
//  - the event log viewer's first screen from a store of 1,000,000 events (and, for the record,
//    the whole store indexed), against tail -n 100 of the same events as text.
// Everything lives in a data directory under /tmp, removed at the end. Both sides run warm.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "libs/smsuser/eventlog.h"
#include "monitor/counters.h"
#include "monitor/eventlog_dialog.h"
#include "monitor/stats_dialog.h"
#include "monitor/status.h"
#include "monitor/status_page.h"
#include "platform/ini.h"
#include "service/service.h"
#include "ui/testhost.h"

extern char** environ;

namespace {

constexpr int kConnections = 200;
constexpr int kRoutes = 50;
constexpr int kYears = 25;
constexpr unsigned long kEvents = 1000000;

std::string gTop, gData, gPriv;
std::vector<std::string> gStatusFiles, gCounterFiles, gStatsFiles;
std::string gEventsText;

void Write(const std::string& path, const std::string& body) {
    std::ofstream out(path, std::ios::binary);
    out << body;
    if (!out) {
        perror(path.c_str());
        exit(1);
    }
}

std::string CounterBytes(uint32_t seed) {
    std::string data(1464, '\0');
    for (int i = 0; i < 366; ++i) {
        uint32_t v = seed + uint32_t(i % 37);
        std::memcpy(&data[size_t(i) * 4], &v, 4);
    }
    return data;
}

void Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) exit(1);
    posix_spawn_file_actions_destroy(&actions);
    int status;
    waitpid(pid, &status, 0);
}

long RssKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

void MakeInstallation() {
    char tmpl[] = "/tmp/velm-monitor-bench-XXXXXX";
    gTop = std::string(mkdtemp(tmpl)) + "/";
    gData = gTop;
    gPriv = gTop + "private/";
    mkdir(gPriv.c_str(), 0755);
    mkdir((gPriv + "STATS").c_str(), 0755);
    setenv("VELMSMS_DATA_DIR", gData.c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", gPriv.c_str(), 1);
    setenv("VELMSMS_LOG_DIR", gData.c_str(), 1);
    setenv("VELMSMS_SERVICE_BACKEND", "supervisor", 1);

    // 200 SMPP connections, each with a route name and a status text.
    std::string ini = "[SMSGW]\nIPAddress=127.0.0.1\nWebPort=0\n";
    std::string sections;
    for (int i = 1; i <= kConnections; ++i) {
        std::string name = "SMPP - smsc" + std::to_string(i) + ".example:2775";
        ini += "Modem" + std::to_string(i) + "=" + name + "\n";
        sections += "[" + name + "]\nRouteName=Route " + std::to_string(i) + "\nSMPPVersion=34\n";
        std::string status = gPriv + "SMPP - smsc" + std::to_string(i) + ".example-2775.ERR";
        // Every file is read; a few have texts (with all of them the detail would be full
        // before the MMSC routes were looked at).
        Write(status, i % 40 ? "" : "Bind failed: ESME_RBINDFAIL (" + std::to_string(i) + ")");
        gStatusFiles.push_back(status);
    }
    Write(gData + "SMSGW.INI", ini + sections);
    Write(gData + "MMSC.INI", "[MMSC]\nVASPConfigDir=" + gData + "\n");
    mkdir((gData + "VASPOUT").c_str(), 0755);
    for (int r = 1; r <= kRoutes; ++r) {
        std::string route = "phone" + std::to_string(r);
        mkdir((gData + "VASPOUT/" + route).c_str(), 0755);
        std::string status = gPriv + "MMSCROUTE--" + route + ".ERR";
        Write(status, r % 5 ? "" : "GPRS attach failed");
        gStatusFiles.push_back(status);
    }
    int year, month, day;
    LocalToday(&year, &month, &day);
    const char* names[] = {"SMSSUBMIT",   "SMSSENT",     "SMSRECEIVED", "SMSFAILED",
                           "SMSRETRY",    "MMSIN-USER",  "MMSIN-VASP",  "MMSIN-MODEM",
                           "MMSOUT-MMSC", "MMSOUT-VASP", "MMSOUT-SMTP", "MMSRETRIEVED"};
    for (const char* n : names)
        for (int y : {year - 1, year}) {
            std::string path = NamedCounterPath(n, y);
            Write(path, CounterBytes(uint32_t(y)));
            gCounterFiles.push_back(path);
        }
    // 25 years of daily counts of one connection.
    for (int y = year - kYears + 1; y <= year; ++y) {
        std::string path = ConnectionCounterPath("SMPP - smsc1.example:2775", y, false);
        Write(path, CounterBytes(1000));
        gStatsFiles.push_back(path);
    }
    SetConfigurationPaths(gData + "SMSGW.INI", gData + "MMSC.INI");
    ini::DropCache();
}

// A million events, three in four the gateway's, and the same events as text. Written once the
// gateway service runs: its start event would otherwise trim the store to half.
void MakeEventStore() {
    std::string store, text;
    store.reserve(kEvents * 80);
    text.reserve(kEvents * 80);
    char line[256];
    for (unsigned long n = 1; n <= kEvents; ++n) {
        const char* source = n % 4 ? "VelmSMS" : "VelmMMSC";
        int len = std::snprintf(
            line, sizeof line,
            "%lu\t%lu\t%d\t%s\tSMPP - smsc%lu.example:2775: bind failed, retrying in 30 seconds\n",
            n, 1445419800ul + n, n % 10 ? 4 : 1, source, n % kConnections);
        store.append(line, size_t(len));
        len = std::snprintf(line, sizeof line,
                            "2015-10-21 09:30:00 - Info: %s SMPP - smsc%lu.example:2775: bind "
                            "failed, retrying in 30 seconds\n",
                            source, n % kConnections);
        text.append(line, size_t(len));
    }
    char path[512];
    EventLogPath(path, sizeof path);
    Write(path, store);
    gEventsText = gTop + "events.txt";
    Write(gEventsText, text);
}

// ---- the status page's tick ---------------------------------------------------------------

void BM_StatusTick_200Connections_50Routes(benchmark::State& state) {
    StatusPageHooks hooks;
    hooks.mmsc.installed = IsMmscInstalled;
    hooks.mmsc.active = IsMmscActive;
    SetStatusPageHooks(hooks);
    TestHost host;
    SheetDef def;
    def.pages.push_back({"Service", &StatusPageTemplate(), StatusPageProc});
    Window* page = PageWindow(host.OpenSheet(def), 0);
    for (auto _ : state) host.Advance(1000);
    if (GetText(page, IDC_STATUS_GW_STATE) != "Service is Active" ||
        GetText(page, IDC_STATUS_CONN_SUMMARY) != "ERROR")
        state.SkipWithError("the page did not show the running gateway with its errors");
    std::string detail = GetText(page, IDC_STATUS_CONN_DETAIL);
    if (detail.find("MMSC Route phone50 : GPRS attach failed") == std::string::npos)
        state.SkipWithError("the MMSC routes were not all read");
    state.counters["detail_chars"] = double(detail.size());
}
BENCHMARK(BM_StatusTick_200Connections_50Routes)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Cat_SameStatusAndCounterFiles(benchmark::State& state) {
    std::vector<std::string> args = {"/bin/cat"};
    args.insert(args.end(), gStatusFiles.begin(), gStatusFiles.end());
    args.insert(args.end(), gCounterFiles.begin(), gCounterFiles.end());
    for (auto _ : state) Run(args);
    state.counters["files"] = double(args.size() - 1);
}
// The CPU of the child is not this process's: real time is what compares.
BENCHMARK(BM_Cat_SameStatusAndCounterFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

// ---- Statistics ----------------------------------------------------------------------------

void BM_Statistics_25Years(benchmark::State& state) {
    TestHost host;
    int lines = 0;
    for (auto _ : state) {
        host.OnOpen("DIALOG_STATS", [&](Window* w) {
            lines = ItemCount(w, IDC_STATS_LIST);
            host.Click(w, IDOK);
        });
        StatisticsDialog(nullptr, "SMPP - smsc1.example:2775");
    }
    if (lines < kYears * 365) state.SkipWithError("not every day listed");
    state.counters["lines"] = lines;
}
BENCHMARK(BM_Statistics_25Years)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Od_Same25YearFiles(benchmark::State& state) {
    std::vector<std::string> args = {"/usr/bin/od", "-An", "-tu4", "-v"};
    args.insert(args.end(), gStatsFiles.begin(), gStatsFiles.end());
    for (auto _ : state) Run(args);
}
BENCHMARK(BM_Od_Same25YearFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// ---- the event log viewer ------------------------------------------------------------------

void BM_EventViewer_FirstScreen_1M(benchmark::State& state) {
    TestHost host;
    std::string top;
    long rss = 0;
    for (auto _ : state) {
        host.OnOpen("DIALOG_EVENT", [&](Window* w) {
            for (int r = 0; r < 30; ++r) top = host.RowText(w, IDC_EVENT_LIST, r, 0);
            rss = RssKb("VmRSS:");
            host.Click(w, IDOK);
        });
        EventLogDialog(nullptr);
    }
    if (top.find("Info: SMPP - smsc") == std::string::npos) state.SkipWithError("no rows");
    state.counters["rss_mb"] = double(rss) / 1024;
}
BENCHMARK(BM_EventViewer_FirstScreen_1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// For the record: every gateway event of the million indexed, piece by piece.
void BM_EventViewer_WholeStore_1M(benchmark::State& state) {
    TestHost host;
    int rows = 0;
    long rss = 0;
    for (auto _ : state) {
        host.OnOpen("DIALOG_EVENT", [&](Window* w) {
            // Until the state line counts the events: every piece read.
            for (int i = 0;
                 i < 100000 && GetText(w, IDC_EVENT_STATE).find(" events") == std::string::npos;
                 ++i)
                host.Advance(1);
            rows = ItemCount(w, IDC_EVENT_LIST);
            rss = RssKb("VmRSS:");
            host.Click(w, IDOK);
        });
        EventLogDialog(nullptr);
    }
    if (rows != int(kEvents - kEvents / 4))
        state.SkipWithError(("not every event indexed: " + std::to_string(rows)).c_str());
    state.counters["rows"] = rows;
    state.counters["rss_mb"] = double(rss) / 1024;
}
BENCHMARK(BM_EventViewer_WholeStore_1M)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_TailN100_SameEventsAsText(benchmark::State& state) {
    for (auto _ : state) Run({"/usr/bin/tail", "-n", "100", gEventsText});
}
BENCHMARK(BM_TailN100_SameEventsAsText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeInstallation();
    // The gateway service runs, so the tick does everything a running gateway asks of it.
    InstallGatewayService(kCommandLineMode);
    for (int i = 0; i < 100 && !IsGatewayActive(); ++i) usleep(50000);
    MakeEventStore();
    // Warm every file for both sides.
    {
        std::vector<std::string> all = {"/bin/cat"};
        all.insert(all.end(), gStatusFiles.begin(), gStatusFiles.end());
        all.insert(all.end(), gCounterFiles.begin(), gCounterFiles.end());
        all.insert(all.end(), gStatsFiles.begin(), gStatsFiles.end());
        char path[512];
        EventLogPath(path, sizeof path);
        all.push_back(path);
        all.push_back(gEventsText);
        Run(all);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveGatewayService(kCommandLineMode);
    Run({"/bin/rm", "-rf", gTop});
    return 0;
}
