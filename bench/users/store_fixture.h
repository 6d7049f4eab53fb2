// The 100000-account store the account benchmarks share, and the sqlite3 command-line tool
// they are compared with.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/smsuser/accounts.h"
#include "libs/smsuser/smsuser.h"

extern char** environ;

namespace bench_store {

constexpr int kAccounts = 100000;
inline std::string gDir, gDb;
inline int gHandle = 0;

inline std::string NameOf(int i) {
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
inline void MakeStore() {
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

inline void Sqlite3Cli(const std::string& sql) {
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

}  // namespace bench_store
