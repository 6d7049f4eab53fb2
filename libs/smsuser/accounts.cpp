// The account store: UserAccountRecord rows in an SQLite database in the users directory.
//
// The gateway service and several consoles open the store at once, so the database runs in
// WAL mode with a busy timeout and full synchronisation (a committed account survives a
// crash). Accounts keep the order in which they were first added (an AUTOINCREMENT key that
// is never reused); a replaced account keeps its place. Names are unique without regard to
// ASCII letter case, through an index that also serves lookups and type-ahead.
//
// Every statement on its own is a read transaction with its locks, so a walk over all
// accounts by index would pay that per account. A handle therefore keeps the key list and,
// while an index walk goes on, the next chunk of records; it looks for other processes'
// changes at most every kFreshMs (a walk sees the store as it stood at most that long ago;
// this handle's own changes are seen at once).
//
// The records hold passwords in plain text: the database and its journal files are created
// 0600 and the users directory 0770, whatever the umask, and files an older version left
// readable by everyone lose those bits whenever the store is opened with write access.
//
// A store that cannot be read must never look like a store without accounts: every failure
// (an open that fails, a statement that fails, a record that is not a whole record) is kept
// with its reason for SMSGetUserFileError, and SMSGetRecordCount answers -1.
#include "libs/smsuser/accounts.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/smsuser/smsuser.h"

namespace {

constexpr int kBusyTimeoutMs = 15000;
constexpr size_t kRecordSize = sizeof(UserAccountRecord);
constexpr int kFreshMs = 250;
constexpr int kChunk = 256;
using Clock = std::chrono::steady_clock;

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS accounts("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " record BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_name ON accounts(name COLLATE NOCASE);";

struct Store {
    std::mutex mu;
    sqlite3* db = nullptr;
    bool writable = false;
    std::string path;   // of the database, for the reasons given
    std::string error;  // the first failure since the store was opened, with its reason
    sqlite3_stmt* version = nullptr;
    sqlite3_stmt* allIds = nullptr;
    sqlite3_stmt* byId = nullptr;
    sqlite3_stmt* byName = nullptr;
    sqlite3_stmt* byPrefix = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* chunk = nullptr;
    // Account keys in store order, reloaded when any connection has changed the database.
    std::vector<sqlite3_int64> ids;
    sqlite3_int64 seenVersion = -1;
    bool idsValid = false;
    Clock::time_point checkedAt;
    // Records of the index walk in progress: chunkRecords[i] is the account at chunkStart + i.
    int chunkStart = -1;
    std::vector<UserAccountRecord> chunkRecords;
    int lastIndex = -2;  // the index asked for last, to tell a walk from random reads

    void Invalidate() {
        idsValid = false;
        chunkStart = -1;
        chunkRecords.clear();
    }

    ~Store() {
        for (sqlite3_stmt* s : {version, allIds, byId, byName, byPrefix, upsert, remove, chunk})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
};

// Why the last SMSOpenUserFile of this thread failed.
thread_local std::string t_openError;

std::mutex g_storesMu;
std::map<int, std::shared_ptr<Store>> g_stores;
int g_nextHandle = 1;

std::shared_ptr<Store> FindStore(int handle) {
    std::lock_guard<std::mutex> lock(g_storesMu);
    auto it = g_stores.find(handle);
    return it == g_stores.end() ? nullptr : it->second;
}

// Creates the missing directories of path; the last one, which holds the accounts, gets 0770
// whatever the umask. False with errno set when the directory is not there afterwards.
bool MakeDirs(const std::string& path) {
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        const bool last = pos == dir.size();
        if (mkdir(part.c_str(), last ? 0770 : 0775) == 0) {
            if (last) chmod(part.c_str(), 0770);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The users directory: [SMSGW] UsersDir, else the data directory + "USERS/"; created. When it
// cannot be created, *why (if given) says so.
std::string UsersDirectory(std::string* why = nullptr) {
    char buf[4096];
    SMSIniGetProfileString("SMSGW", "UsersDir", "", buf, sizeof buf);
    std::string dir = buf;
    if (dir.empty()) {
        char data[4096];
        GetProgramDataDirectory(data);
        dir = std::string(data) + "USERS/";
    }
    if (dir.back() != '/') dir += '/';
    if (!MakeDirs(dir) && why) *why = dir + ": " + std::strerror(errno);
    return dir;
}

// Takes every permission for other users off a file or directory that has any (an older
// version created the store 0644 in a 0755 directory). Nothing when it is missing or not ours.
void DropOtherAccess(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IRWXO))
        chmod(path.c_str(), st.st_mode & 07770);
}

// Creates a missing database file 0600 before SQLite opens it: SQLite would create it 0644 less
// the umask, and it gives the journal files it creates the database file's mode.
void CreateDatabaseFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // there already, or SQLite reports why it cannot be made
    fchmod(fd, 0600);
    close(fd);
}

// Why the last statement on db failed: the system's text for a failed system call, else
// SQLite's own ("file is not a database", "database disk image is malformed").
std::string Reason(sqlite3* db) {
    if (!db) return "out of memory";
    int code = sqlite3_errcode(db) & 0xff;
    int sys = sqlite3_system_errno(db);
    if (sys != 0 && (code == SQLITE_CANTOPEN || code == SQLITE_IOERR || code == SQLITE_PERM ||
                     code == SQLITE_READONLY))
        return std::strerror(sys);
    return sqlite3_errmsg(db);
}

// Keeps the first failure of a store (later ones usually follow from it).
void Fail(Store* s, const std::string& what) {
    if (s->error.empty()) s->error = what;
}

// The result of a statement that should have ended in a row or at its end.
bool StepOk(Store* s, int rc) {
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
    Fail(s, s->path + ": " + Reason(s->db));
    return false;
}

// The account name of a record: the text before its NUL, at most 50 characters.
std::string RecordName(const UserAccountRecord* r) {
    return std::string(r->name, strnlen(r->name, sizeof r->name - 1));
}

bool Prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
}

// Copies a record column; a value that is not a whole record with a name is damaged (it is
// still copied, zero-padded, and the store is marked as failed).
void CopyRecord(Store* s, sqlite3_stmt* stmt, int column, UserAccountRecord* record) {
    std::memset(record, 0, kRecordSize);
    const void* blob = sqlite3_column_blob(stmt, column);
    size_t n = size_t(sqlite3_column_bytes(stmt, column));
    if (blob) std::memcpy(record, blob, std::min(n, kRecordSize));
    if (n != kRecordSize)
        Fail(s, s->path + ": a damaged account record (" + std::to_string(n) + " bytes)");
    else if (record->name[0] == '\0')
        Fail(s, s->path + ": an account record without a name");
}

// Reloads the key list when the database changed since it was read (looked at no more than
// every kFreshMs while the list is valid).
bool RefreshIds(Store* s) {
    Clock::time_point now = Clock::now();
    if (s->idsValid && now - s->checkedAt < std::chrono::milliseconds(kFreshMs)) return true;
    sqlite3_reset(s->version);
    if (!StepOk(s, sqlite3_step(s->version)) || sqlite3_column_count(s->version) < 1) {
        sqlite3_reset(s->version);
        return false;
    }
    sqlite3_int64 v = sqlite3_column_int64(s->version, 0);
    sqlite3_reset(s->version);
    s->checkedAt = now;
    if (s->idsValid && v == s->seenVersion) return true;
    s->Invalidate();
    std::vector<sqlite3_int64> ids;
    ids.reserve(s->ids.size());
    sqlite3_reset(s->allIds);
    int rc;
    while ((rc = sqlite3_step(s->allIds)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s->allIds, 0));
    sqlite3_reset(s->allIds);
    if (!StepOk(s, rc)) return false;
    s->ids.swap(ids);
    s->seenVersion = v;
    s->idsValid = true;
    return true;
}

// Index of a key in store order, or -1.
int IndexOfId(const Store* s, sqlite3_int64 id) {
    auto it = std::lower_bound(s->ids.begin(), s->ids.end(), id);
    return (it != s->ids.end() && *it == id) ? int(it - s->ids.begin()) : -1;
}

bool ReadById(Store* s, sqlite3_int64 id, UserAccountRecord* record) {
    sqlite3_reset(s->byId);
    sqlite3_bind_int64(s->byId, 1, id);
    int rc = sqlite3_step(s->byId);
    bool found = StepOk(s, rc) && rc == SQLITE_ROW;
    if (found && record) CopyRecord(s, s->byId, 0, record);
    sqlite3_reset(s->byId);
    return found;
}

// Reads the chunk of records starting at an index of the key list; false when the rows
// found do not match the key list (it is out of date).
bool ReadChunk(Store* s, int index) {
    s->chunkStart = -1;
    s->chunkRecords.clear();
    sqlite3_reset(s->chunk);
    sqlite3_bind_int64(s->chunk, 1, s->ids[size_t(index)]);
    sqlite3_bind_int(s->chunk, 2, kChunk);
    bool consistent = true;
    int rc;
    while ((rc = sqlite3_step(s->chunk)) == SQLITE_ROW) {
        size_t at = size_t(index) + s->chunkRecords.size();
        if (at >= s->ids.size() || sqlite3_column_int64(s->chunk, 0) != s->ids[at]) {
            consistent = false;
            break;
        }
        s->chunkRecords.emplace_back();
        CopyRecord(s, s->chunk, 1, &s->chunkRecords.back());
    }
    sqlite3_reset(s->chunk);
    if (consistent && !StepOk(s, rc)) consistent = false;
    if (!consistent || s->chunkRecords.empty()) {
        s->chunkRecords.clear();
        return false;
    }
    s->chunkStart = index;
    return true;
}

// Opens the store; nullptr with *why set when it cannot be used.
std::unique_ptr<Store> OpenStore(bool writable, std::string* why) {
    std::string dirError;
    const std::string dir = UsersDirectory(&dirError);
    if (!dirError.empty()) {
        *why = dirError;
        return nullptr;
    }
    const std::string path = dir + "ACCOUNTS.DB";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return nullptr;
    }
    CreateDatabaseFile(path);
    std::unique_ptr<Store> s(new Store);
    s->writable = writable;
    s->path = path;
    auto failed = [&] {
        *why = path + ": " + Reason(s->db);
        return nullptr;
    };
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &s->db, flags, nullptr) != SQLITE_OK) {
        if (writable) return failed();
        // A reader may still use a store it cannot write.
        sqlite3_close(s->db);
        s->db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &s->db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return failed();
    }
    sqlite3_busy_timeout(s->db, kBusyTimeoutMs);
    if (!sqlite3_db_readonly(s->db, "main")) {
        if (sqlite3_exec(s->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) !=
                SQLITE_OK ||
            sqlite3_exec(s->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed();
        // Whoever may write the store closes what an older version left open to everyone.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) DropOtherAccess(path + suffix);
        DropOtherAccess(dir);
    } else if (writable) {
        *why = path + ": " + std::strerror(EACCES);
        return nullptr;
    }
    sqlite3_exec(s->db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    bool ok =
        Prepare(s->db, "PRAGMA data_version", &s->version) &&
        Prepare(s->db, "SELECT id FROM accounts ORDER BY id", &s->allIds) &&
        Prepare(s->db, "SELECT record FROM accounts WHERE id = ?1", &s->byId) &&
        Prepare(s->db, "SELECT id, record FROM accounts WHERE name = ?1", &s->byName) &&
        Prepare(s->db,
                "SELECT min(id) FROM accounts INDEXED BY accounts_name "
                "WHERE name LIKE ?1 ESCAPE '\\'",
                &s->byPrefix) &&
        Prepare(s->db,
                "INSERT INTO accounts(name, record) VALUES(?1, ?2) "
                "ON CONFLICT(name) DO UPDATE SET name = excluded.name, record = excluded.record",
                &s->upsert) &&
        Prepare(s->db, "DELETE FROM accounts WHERE name = ?1", &s->remove) &&
        Prepare(s->db, "SELECT id, record FROM accounts WHERE id >= ?1 ORDER BY id LIMIT ?2",
                &s->chunk);
    if (!ok) return failed();
    return s;
}

}  // namespace

extern "C" int SMSOpenUserFile(int* handle, unsigned int access) {
    if (!handle) return 0;
    *handle = 0;
    std::string why;
    std::unique_ptr<Store> s = OpenStore((access & GENERIC_WRITE) != 0, &why);
    if (!s) {
        t_openError = why.empty() ? "the account store could not be opened" : why;
        return 0;
    }
    t_openError.clear();
    std::lock_guard<std::mutex> lock(g_storesMu);
    int h = g_nextHandle++;
    if (g_nextHandle <= 0) g_nextHandle = 1;
    g_stores[h] = std::shared_ptr<Store>(s.release());
    *handle = h;
    return 1;
}

extern "C" int SMSCloseUserFile(int handle) {
    std::shared_ptr<Store> s;
    {
        std::lock_guard<std::mutex> lock(g_storesMu);
        auto it = g_stores.find(handle);
        if (it == g_stores.end()) return 0;
        s = it->second;
        g_stores.erase(it);
    }
    std::lock_guard<std::mutex> lock(s->mu);  // a call still running on it finishes first
    return 1;
}

extern "C" int SMSGetRecordCount(int handle) {
    std::shared_ptr<Store> s = FindStore(handle);
    if (!s) return -1;
    std::lock_guard<std::mutex> lock(s->mu);
    return RefreshIds(s.get()) ? int(s->ids.size()) : -1;
}

extern "C" int SMSGetUserRecord(int handle, int index, UserAccountRecord* record) {
    std::shared_ptr<Store> s = FindStore(handle);
    if (!s || !record || index < 0) return 0;
    std::lock_guard<std::mutex> lock(s->mu);
    // The first record or the one after the last asked for: a walk goes on, so read ahead.
    const bool walking = index == 0 || index == s->lastIndex + 1;
    s->lastIndex = index;
    // Another process may remove the account between the key list and the read: look again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!RefreshIds(s.get()) || size_t(index) >= s->ids.size()) return 0;
        const int offset = index - s->chunkStart;
        if (s->chunkStart >= 0 && offset >= 0 && size_t(offset) < s->chunkRecords.size()) {
            std::memcpy(record, &s->chunkRecords[size_t(offset)], kRecordSize);
            return 1;
        }
        if (walking && ReadChunk(s.get(), index)) {
            std::memcpy(record, &s->chunkRecords[0], kRecordSize);
            return 1;
        }
        if (!walking && ReadById(s.get(), s->ids[size_t(index)], record)) return 1;
        s->Invalidate();
    }
    return 0;
}

extern "C" int SMSFindUserRecord(int handle, const char* name, UserAccountRecord* record) {
    std::shared_ptr<Store> s = FindStore(handle);
    if (!s || !name || !*name) return 0;
    std::lock_guard<std::mutex> lock(s->mu);
    sqlite3_reset(s->byName);
    sqlite3_bind_text(s->byName, 1, name, -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(s->byName);
    bool found = StepOk(s.get(), rc) && rc == SQLITE_ROW;
    if (found && record) CopyRecord(s.get(), s->byName, 1, record);
    sqlite3_reset(s->byName);
    return found ? 1 : 0;
}

extern "C" int SMSFindFirstUserRecord(int handle, const char* text, UserAccountRecord* record) {
    std::shared_ptr<Store> s = FindStore(handle);
    if (!s) return -1;
    std::lock_guard<std::mutex> lock(s->mu);
    // The typed text as a LIKE prefix, its own wildcards escaped.
    std::string pattern;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '%' || *p == '_' || *p == '\\') pattern += '\\';
        pattern += *p;
    }
    pattern += '%';
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3_reset(s->byPrefix);
        sqlite3_bind_text(s->byPrefix, 1, pattern.c_str(), int(pattern.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(s->byPrefix);
        bool row = StepOk(s.get(), rc) && rc == SQLITE_ROW &&
                   sqlite3_column_type(s->byPrefix, 0) != SQLITE_NULL;
        sqlite3_int64 id = row ? sqlite3_column_int64(s->byPrefix, 0) : 0;
        sqlite3_reset(s->byPrefix);
        if (!row || !RefreshIds(s.get())) return -1;
        int index = IndexOfId(s.get(), id);
        UserAccountRecord scratch;
        if (index >= 0 && ReadById(s.get(), id, record ? record : &scratch)) return index;
        s->Invalidate();  // changed underneath: search once more
    }
    return -1;
}

extern "C" int SMSAddUser(int handle, const UserAccountRecord* record) {
    std::shared_ptr<Store> s = FindStore(handle);
    if (!s || !record || !s->writable) return 0;
    UserAccountRecord copy;
    std::memcpy(&copy, record, kRecordSize);
    copy.name[sizeof copy.name - 1] = '\0';
    std::string name = RecordName(&copy);
    if (name.empty()) return 0;
    std::lock_guard<std::mutex> lock(s->mu);
    sqlite3_reset(s->upsert);
    sqlite3_bind_text(s->upsert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s->upsert, 2, &copy, int(kRecordSize), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s->upsert);
    StepOk(s.get(), rc);
    sqlite3_reset(s->upsert);
    s->Invalidate();
    return rc == SQLITE_DONE ? 1 : 0;
}

extern "C" int SMSDeleteUser(int handle, const char* name) {
    std::shared_ptr<Store> s = FindStore(handle);
    if (!s || !name || !*name || !s->writable) return 0;
    std::lock_guard<std::mutex> lock(s->mu);
    sqlite3_reset(s->remove);
    sqlite3_bind_text(s->remove, 1, name, -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(s->remove);
    StepOk(s.get(), rc);
    sqlite3_reset(s->remove);
    s->Invalidate();
    return rc == SQLITE_DONE && sqlite3_changes(s->db) > 0 ? 1 : 0;
}

extern "C" int SMSGetUserFileError(int handle, char* buf, size_t size) {
    std::string text;
    if (handle == 0) {
        text = t_openError;
    } else if (std::shared_ptr<Store> s = FindStore(handle)) {
        std::lock_guard<std::mutex> lock(s->mu);
        text = s->error;
    } else {
        text = "the account store is not open";
    }
    if (buf && size > 0) {
        size_t n = std::min(text.size(), size - 1);
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return text.empty() ? 0 : 1;
}

extern "C" char* SMSUserFilePath(char* buf, size_t size) {
    if (!buf || size == 0) return buf;
    std::string path = UsersDirectory() + "ACCOUNTS.DB";
    size_t n = std::min(path.size(), size - 1);
    std::memcpy(buf, path.c_str(), n);
    buf[n] = '\0';
    return buf;
}
