// Account store speed with 100000 accounts: type-ahead (SMSFindFirstUserRecord), records by
// index (SMSGetUserRecord, one at random and a walk over all), a single add, each beside the
// sqlite3 command-line tool running the same query on the same database file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/smsuser/accounts.h"
#include "libs/smsuser/smsuser.h"

extern char** environ;

namespace {

constexpr int kAccounts = 100000;
std::string gDir, gDb;
int gHandle = 0;

std::string NameOf(int i) {
    // Names spread over the alphabet, in an order unrelated to their text.
    static const char* kFirst[] = {"anna",    "bob",   "carol",  "dave",   "erin",
                                   "frank",   "grace", "heidi",  "ivan",   "judy",
                                   "mallory", "niaj",  "olivia", "peggy",  "rupert",
                                   "sybil",   "trent", "uma",    "victor", "walter"};
    unsigned h = unsigned(i) * 2654435761u;
    return std::string(kFirst[h % 20]) + std::to_string(h % 1000003);
}

// The fixture is loaded in one transaction straight into the store's table (adding 100000
// accounts one by one means 100000 synchronous commits, which is not what is measured here).
void MakeStore() {
    char tmpl[] = "/tmp/velm-accounts-bench-XXXXXX";
    gDir = std::string(mkdtemp(tmpl)) + "/";
    setenv("VELMSMS_DATA_DIR", gDir.c_str(), 1);
    if (!SMSOpenUserFile(&gHandle, GENERIC_READ | GENERIC_WRITE)) exit(1);
    char path[1024];
    gDb = SMSUserFilePath(path, sizeof path);
    sqlite3* db;
    if (sqlite3_open(gDb.c_str(), &db) != SQLITE_OK) exit(1);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO accounts(name, record) VALUES(?1, ?2)", -1, &ins,
                       nullptr);
    for (int i = 0; i < kAccounts; ++i) {
        UserAccountRecord r;
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.name, sizeof r.name, "%s", NameOf(i).c_str());
        std::snprintf(r.password, sizeof r.password, "pw%d", i);
        std::snprintf(r.fullName, sizeof r.fullName, "Account number %d", i);
        r.smppLogin = 1;
        sqlite3_bind_text(ins, 1, r.name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(ins, 2, &r, sizeof r, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::fprintf(stderr, "store %s: %d accounts\n", gDb.c_str(), SMSGetRecordCount(gHandle));
}

void Sqlite3Cli(const std::string& sql) {
    const char* argv[] = {"/usr/bin/sqlite3", gDb.c_str(), sql.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        exit(1);
    posix_spawn_file_actions_destroy(&actions);
    int status;
    waitpid(pid, &status, 0);
}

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
