// Ways an account store on disk goes wrong, applied to a real database file: its first bytes
// overwritten, a directory in its place, no read permission, its account table's pages
// overwritten, records that lost their contents or were cut short. Every handle on the store must
// be closed first, so that SQLite has moved its journal into the database file.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

struct StoreFault {
    const char* name;
    bool (*apply)(const std::string& db);
    bool permission;     // only an ordinary user feels it (see as_nobody.h)
    bool opens;          // the store still opens (its reads fail)
    const char* reason;  // what the library says, after the database's path and ": "
};

inline bool OverwriteAt(const std::string& path, off_t offset, size_t size, char byte) {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    std::string junk(size, byte);
    bool ok = pwrite(fd, junk.data(), junk.size(), offset) == ssize_t(junk.size());
    close(fd);
    return ok;
}

// Runs one SQL statement on the database; text receives the first column of the first row.
inline bool RunSql(const std::string& db, const char* sql, std::string* text = nullptr) {
    sqlite3* h = nullptr;
    bool ok = sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK;
    int rc = ok ? sqlite3_step(st) : SQLITE_ERROR;
    ok = ok && (rc == SQLITE_ROW || rc == SQLITE_DONE);
    if (ok && text && rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        *text = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return ok;
}

inline bool FirstBytesOverwritten(const std::string& db) {
    return OverwriteAt(db, 0, 16, 'X');
}

inline bool DirectoryInItsPlace(const std::string& db) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((db + suffix).c_str());
    return mkdir(db.c_str(), 0700) == 0;
}

inline bool NoReadPermission(const std::string& db) {
    return chmod(db.c_str(), 0200) == 0;
}

// The pages of the account table, found through the schema, filled with junk: the store still
// opens, but reading its accounts fails.
inline bool TablePagesOverwritten(const std::string& db) {
    std::string root, pageSize;
    if (!RunSql(db, "SELECT rootpage FROM sqlite_master WHERE name = 'accounts'", &root) ||
        !RunSql(db, "PRAGMA page_size", &pageSize) || root.empty() || pageSize.empty())
        return false;
    size_t size = std::stoul(pageSize);
    return OverwriteAt(db, off_t(std::stoul(root) - 1) * off_t(size), size, '\xAB');
}

// Every record zeroed, its name included, while the account names stay indexed.
inline bool BlankRecords(const std::string& db) {
    return RunSql(db, "UPDATE accounts SET record = zeroblob(522)");
}

// Every record cut to its first 100 bytes: the names read back, the rest is lost.
inline bool RecordsCutShort(const std::string& db) {
    return RunSql(db, "UPDATE accounts SET record = substr(record, 1, 100)");
}

inline const StoreFault kStoreFaults[] = {
    {"first bytes overwritten", FirstBytesOverwritten, false, false, "file is not a database"},
    {"a directory in its place", DirectoryInItsPlace, false, false, "Is a directory"},
    {"no read permission", NoReadPermission, true, false, "Permission denied"},
    {"account table pages overwritten", TablePagesOverwritten, false, true,
     "database disk image is malformed"},
    {"blank records", BlankRecords, false, true, "an account record without a name"},
    {"records cut short", RecordsCutShort, false, true, "a damaged account record (100 bytes)"},
};
