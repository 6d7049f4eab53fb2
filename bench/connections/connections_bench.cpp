// The SMSC connections under load: SMSGW.INI with 50 modem connections of 5000 preference
// entries each (50 of them account names in a real account store). Measured: OK of the
// "Modem Connection" dialog (both numbered passes to 10000 with the account check), its opening,
// and the SMSC page's apply of the 50 descriptors OK returns after each list lost its first
// entry (every entry renumbered: about 250000 pending settings, one rewrite). The reference is
// Python's configparser doing the same work on the same file, timed inside Python.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "config/settings.h"
#include "connections/routing_group.h"
#include "connections/smsc_list.h"
#include "libs/smsuser/accounts.h"
#include "modem/modem_dialog.h"
#include "ui/testhost.h"

namespace {

constexpr int kConnections = 50;
constexpr int kEntries = 5000;
constexpr int kAccounts = 50;

std::string gDir;
std::string gOriginal;  // the file as made, restored before each apply

std::string IniPath() {
    return gDir + "SMSGW.INI";
}
std::string Name(int i) {
    return "COM" + std::to_string(i) + ":";
}

void MakeGateway() {
    char tmpl[] = "/tmp/velm-connbench-XXXXXX";
    gDir = std::string(mkdtemp(tmpl)) + "/";
    setenv("VELMSMS_DATA_DIR", gDir.c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", gDir.c_str(), 1);
    {
        std::ofstream f(IniPath(), std::ios::binary);
        f << "[SMSGW]\n";
        for (int i = 1; i <= kConnections; ++i) f << "Modem" << i << "=" << Name(i) << "\n";
        for (int i = 1; i <= kConnections; ++i) {
            f << "[Modem - " << Name(i) << "]\nRouteName=Modem " << i
              << "\nReceiveSMS=Yes\nReceiveMMS=No\nReceiveTo=SM\nPhoneNumber=+44700" << i << "\n";
            for (int a = 1; a <= kAccounts; ++a) f << "AllowedUser" << a << "=user" << a << "\n";
            f << "AllowedUserOnly=Yes\n";
            for (int r = 1; r <= kEntries - kAccounts; ++r)
                f << "Route" << r << "=+4479" << (1000000 + r) << "\n";
        }
    }
    SetConfigurationPaths(IniPath(), gDir + "MMSC.INI");
    int handle = 0;
    if (SMSOpenUserFile(&handle, GENERIC_READ | GENERIC_WRITE)) {
        for (int a = 1; a <= kAccounts; ++a) {
            UserAccountRecord r;
            std::memset(&r, 0, sizeof r);
            std::snprintf(r.name, sizeof r.name, "user%d", a);
            SMSAddUser(handle, &r);
        }
        SMSCloseUserFile(handle);
    }
    std::ifstream in(IniPath(), std::ios::binary);
    gOriginal.assign(std::istreambuf_iterator<char>(in), {});
    std::fprintf(stderr, "SMSGW.INI: %zu bytes, %d connections of %d entries\n", gOriginal.size(),
                 kConnections, kEntries);
}

void RestoreFile() {
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << gOriginal;
    ini::DropCache();
}

using Clock = std::chrono::steady_clock;

// Opening the dialog on the 25th connection and pressing OK; the iteration time is OK alone.
void BM_ModemDialogOk(benchmark::State& state) {
    TestHost host;
    double openSecs = 0;
    size_t length = 0;
    for (auto _ : state) {
        std::string descriptor = Name(25);
        auto t0 = Clock::now();
        double okSecs = 0;
        host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
            auto t1 = Clock::now();
            openSecs += std::chrono::duration<double>(t1 - t0).count();
            host.Pick(w, IDC_ROUTE_LIST, kAccounts);  // the first Route entry
            host.Click(w, IDC_ROUTE_REMOVE);          // every later entry moves up one number
            auto t2 = Clock::now();
            host.Click(w, IDOK);
            okSecs = std::chrono::duration<double>(Clock::now() - t2).count();
        });
        ModemConnectionDialog(nullptr, &descriptor);
        length = descriptor.size();
        state.SetIterationTime(okSecs);
    }
    state.counters["open_ms"] = openSecs * 1000 / double(state.iterations());
    state.counters["descriptor_bytes"] = double(length);
}
BENCHMARK(BM_ModemDialogOk)->UseManualTime()->Unit(benchmark::kMillisecond);

// The page's apply of the descriptors OK returned for all 50 connections.
void BM_PageApply(benchmark::State& state) {
    TestHost host;
    std::vector<std::string> items;
    for (int i = 1; i <= kConnections; ++i) {
        std::string descriptor = Name(i);
        host.OnOpen("DIALOG_ROUTING", [&](Window* w) {
            host.Pick(w, IDC_ROUTE_LIST, kAccounts);  // the first Route entry
            host.Click(w, IDC_ROUTE_REMOVE);
            host.Click(w, IDOK);
        });
        ModemConnectionDialog(nullptr, &descriptor);
        items.push_back(ConnectionItemText(descriptor));
    }
    size_t pending = 0;
    for (const std::string& item : items)
        for (char c : item) pending += c == '\t' ? 1 : 0;
    for (auto _ : state) {
        state.PauseTiming();
        RestoreFile();
        std::vector<std::string> work = items;
        ConnectionListEdits edits = LoadConnectionListEdits();  // the page as it loaded
        struct stat before;
        stat(IniPath().c_str(), &before);
        state.ResumeTiming();
        std::string error;
        if (!ApplyConnectionItems(&work, &error, &edits)) state.SkipWithError(error.c_str());
        state.PauseTiming();
        struct stat after;
        stat(IniPath().c_str(), &after);
        // One rewrite: the file was replaced once (a new inode), never edited in place.
        if (after.st_ino == before.st_ino) state.SkipWithError("file not rewritten");
        state.ResumeTiming();
    }
    state.counters["pending_settings"] = double(pending - items.size());
}
BENCHMARK(BM_PageApply)->Unit(benchmark::kMillisecond);

double RunPython(const std::string& body) {
    std::string cmd = "python3 -c \"import configparser,time,sys\nt=time.perf_counter()\n" + body +
                      "\nprint(time.perf_counter()-t)\" '" + IniPath() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    double secs = -1;
    if (!p) return -1;
    if (std::fscanf(p, "%lf", &secs) != 1) secs = -1;
    pclose(p);
    return secs;
}

// Reference for OK: configparser reads the file and compares one connection's 20000 numbered
// keys with the entries they should hold.
void BM_PythonRoutingCompare(benchmark::State& state) {
    for (auto _ : state) {
        double secs = RunPython(
            "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
            "c.optionxform=str\n"
            "c.read(sys.argv[1])\n"
            "s=c['Modem - COM25:']\n"
            "n=0\n"
            "for k in ('Route','AllowedUser'):\n"
            "  for i in range(1,10001):\n"
            "    n+=s.get(k+str(i),'')==''");
        if (secs < 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(secs);
    }
}
BENCHMARK(BM_PythonRoutingCompare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference for the apply: configparser reads the file, renumbers every connection's Route keys
// as the apply does, and writes the file once.
void BM_PythonApply(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RestoreFile();
        state.ResumeTiming();
        double secs = RunPython(
            "c=configparser.ConfigParser(strict=False,interpolation=None)\n"
            "c.optionxform=str\n"
            "c.read(sys.argv[1])\n"
            "for name in c.sections():\n"
            "  if not name.startswith('Modem - '): continue\n"
            "  s=c[name]\n"
            "  for i in range(1,10001):\n"
            "    nxt=s.get('Route'+str(i+1),'')\n"
            "    if nxt: s['Route'+str(i)]=nxt\n"
            "    elif 'Route'+str(i) in s: del s['Route'+str(i)]\n"
            "f=open(sys.argv[1]+'.new','w')\n"
            "c.write(f)\n"
            "f.close()");
        if (secs < 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(secs);
    }
}
BENCHMARK(BM_PythonApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    MakeGateway();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
