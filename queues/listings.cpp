// Outbound queue and inbox listings, the inbox walker and the outbound queue count.
#include "queues/listings.h"

#include <cstdio>
#include <cstring>

#include "config/directories.h"
#include "config/settings.h"
#include "monitor/counters.h"
#include "queues/messagefiles.h"
#include "queues/queuefs.h"

namespace {

char Lower(char c) {
    // Lowers ASCII letters only, whatever the locale.
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// A subdirectory whose last write is older than this is stale once empty.
constexpr std::time_t kStaleSeconds = std::time_t(5) * 60;

// Rows are only built while fewer than the cap are listed; the total keeps counting.
bool Room(const QueueListing& listing) {
    // kMaxListed caps the rows. Callers still count every match in total, so total can exceed
    // entries.size().
    return listing.entries.size() < kMaxListed;
}

void AddRow(QueueListing* listing, const char* const* fields, size_t count) {
    QueueListEntry entry = MakeQueueListEntry(fields, count);
    // An entry with no block is dropped without notice; that happens with more than 255 fields or
    // a failed allocation.
    if (entry.block) listing->entries.push_back(std::move(entry));
}

// The requests of one directory (the root or one subdirectory).
void ListRequestsIn(const std::string& root, const char* sub, QueueListing* listing,
                    SmsFileRecord* record) {
    std::string dir = root;
    // With sub, dir becomes "root/sub/". A null sub means the root's own files.
    if (sub) (dir += sub) += '/';
    queuefs::DirScan* scan = queuefs::OpenDir(dir);
    if (!scan) return;
    queuefs::EntryType type;
    char fixed[8192 + 1];
    while (const char* name = queuefs::NextEntry(scan, &type)) {
        if (type == queuefs::EntryType::Directory || !MatchesPattern(name, "*.REQ")) continue;
        // total is counted before the cap and before the file is read, so it includes requests
        // later skipped as unreadable or without a phone number.
        ++listing->total;
        if (!Room(*listing)) continue;
        int fd = queuefs::OpenForReading(dir + name);
        if (fd < 0) continue;  // gone since the directory was read, or not readable
        int64_t size = 0;
        std::time_t created = 0;
        bool ok = queuefs::FileSizeAndCreation(fd, &size, &created);
        if (ok) {
            std::unique_ptr<char[]> heap;
            size_t len = 0;
            const char* text = queuefs::ReadText(fd, size, fixed, sizeof fixed, &heap, &len);
            if (text) {
                ParseSmsText(text, len, record);
            } else {
                ok = false;
            }
        }
        queuefs::CloseFile(fd);
        // A request with no phone number is counted but not listed.
        if (!ok || !record->PhoneNumber[0]) continue;
        std::string relative = sub ? std::string(sub) + '/' + name : std::string(name);
        std::string when = FormatListTime(created);
        std::string status = OutboundStatusText(*record);
        // The six fields are the path relative to the root (e.g. "sub/A.REQ"), the file name, the
        // submitting user, the phone number, the creation time and the status.
        const char* fields[] = {relative.c_str(),    name,         record->SubmitUser,
                                record->PhoneNumber, when.c_str(), status.c_str()};
        AddRow(listing, fields, 6);
    }
    queuefs::CloseDir(scan);
}

}  // namespace

const char* QueueListEntry::Field(int index) const {
    const char* p = block.get();
    // The block holds one byte with the field count, then each field with its NUL, then one more
    // NUL. Field(1) of {"a","bc"} skips "a\0" and returns "bc". An index outside the count gives
    // "".
    if (!p || index < 0 || index >= (unsigned char)*p) return "";
    ++p;
    for (int i = 0; i < index; ++i) p += std::strlen(p) + 1;
    return p;
}

int QueueListEntry::FieldCount() const {
    return block ? (unsigned char)block[0] : 0;
}

QueueListEntry MakeQueueListEntry(const char* const* fields, size_t count) {
    QueueListEntry entry;
    // The count must fit in the leading byte, so more than 255 fields gives an entry with no
    // block.
    if (count > 255) return entry;
    // Two bytes cover the count and the closing NUL, and each field adds its length plus its NUL.
    // For {"a","bc"} that is 2+2+3 = 7.
    size_t size = 2;
    for (size_t i = 0; i < count; ++i) size += std::strlen(fields[i]) + 1;
    entry.block.reset(new (std::nothrow) char[size]);
    if (!entry.block) return entry;
    char* p = entry.block.get();
    *p++ = char(count);
    for (size_t i = 0; i < count; ++i) {
        size_t n = std::strlen(fields[i]) + 1;
        std::memcpy(p, fields[i], n);
        p += n;
    }
    *p = '\0';
    return entry;
}

std::string FormatListTime(std::time_t when) {
    std::tm tm{};
    // Times are shown in local time; localtime_r is used because it keeps no shared buffer.
    localtime_r(&when, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// For "x.req.REQ" against "*.REQ", the star first takes nothing and '.' fails on 'x'. It then
// takes "x", and ".req" matches ignoring case, but the pattern ends before the name does. So the
// star keeps growing until it takes "x.req", and ".REQ" matches the rest.
bool MatchesPattern(const char* name, const char* pattern) {
    // Iterative wildcard match with one backtrack point for the last '*'.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && Lower(*pattern) == Lower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// ---- Inbox walker ----

struct InboxWalker {
    std::string root;
    std::string pattern;
    // rootScan walks the root's entries to pick directories. subScan walks the directory now being
    // searched, which is the root itself when inRoot is true.
    queuefs::DirScan* rootScan = nullptr;
    queuefs::DirScan* subScan = nullptr;
    std::string sub;      // current subdirectory name; empty for the root itself
    bool inRoot = false;  // the current search is the root's own files
};

namespace {

// Ends the current directory's search, removing it when it is a stale empty subdirectory.
void FinishDirectory(InboxWalker* w) {
    queuefs::CloseDir(w->subScan);
    w->subScan = nullptr;
    // The root itself is never removed.
    if (w->inRoot) return;
    std::string path = w->root + w->sub;
    std::time_t written = 0;
    // Removal is asked for only when the last write is more than five minutes old: written + 300
    // must be below now.
    if (queuefs::LastWriteTime(path, &written) && written + kStaleSeconds < std::time(nullptr))
        queuefs::RemoveEmptyDirectory(path);
}

}  // namespace

bool InboxWalkerNext(InboxWalker* w, InboxMatch* match) {
    // A null walker, which InboxWalkerStart returns when the root cannot be opened, reports no
    // more matches.
    if (!w) return false;
    for (;;) {
        if (w->subScan) {
            queuefs::EntryType type;
            const char* name;
            while ((name = queuefs::NextEntry(w->subScan, &type))) {
                if (type == queuefs::EntryType::Directory ||
                    !MatchesPattern(name, w->pattern.c_str()))
                    continue;
                std::string dir = w->inRoot ? w->root : w->root + w->sub + '/';
                match->name = name;
                match->relativePath = w->inRoot ? match->name : w->sub + '/' + match->name;
                // created stays 0 when the file cannot be opened or its times cannot be read; the
                // match is still returned.
                match->created = 0;
                int fd = queuefs::OpenForReading(dir + name);
                int64_t size;
                if (fd >= 0) queuefs::FileSizeAndCreation(fd, &size, &match->created);
                queuefs::CloseFile(fd);
                // subScan stays open at the next entry, so the following call continues in the
                // same directory.
                return true;
            }
            FinishDirectory(w);
        }
        // The next directory of the root: "." is the root itself.
        queuefs::EntryType type;
        const char* name;
        do {
            name = queuefs::NextEntry(w->rootScan, &type);
        } while (name && (type != queuefs::EntryType::Directory || std::strcmp(name, "..") == 0));
        if (!name) return false;
        w->inRoot = std::strcmp(name, ".") == 0;
        w->sub = w->inRoot ? std::string() : std::string(name);
        w->subScan = queuefs::OpenDir(w->inRoot ? w->root : w->root + w->sub + '/');
        // A subdirectory that cannot be searched is simply passed over.
    }
}

InboxWalker* InboxWalkerStart(const std::string& root, const std::string& pattern,
                              InboxMatch* match, bool* found) {
    *found = false;
    queuefs::DirScan* scan = queuefs::OpenDir(root);
    // If the root cannot be opened, no walker is made and *found stays false. Otherwise the walker
    // is returned even when nothing matched, and it must be passed to InboxWalkerClose.
    if (!scan) return nullptr;
    InboxWalker* w = new InboxWalker;
    w->root = root;
    if (!w->root.empty() && w->root.back() != '/') w->root += '/';
    w->pattern = pattern;
    w->rootScan = scan;
    *found = InboxWalkerNext(w, match);
    return w;
}

void InboxWalkerClose(InboxWalker* w) {
    if (!w) return;
    queuefs::CloseDir(w->subScan);
    queuefs::CloseDir(w->rootScan);
    delete w;
}

// ---- Listings ----

void ListOutboundQueueIn(const std::string& rootPath, QueueListing* listing) {
    listing->entries.clear();
    listing->total = 0;
    std::string root = rootPath;
    if (!root.empty() && root.back() != '/') root += '/';
    queuefs::DirScan* scan = queuefs::OpenDir(root);
    if (!scan) return;
    // One record is allocated for the whole listing and reused for each request file.
    std::unique_ptr<SmsFileRecord> record(new SmsFileRecord);
    queuefs::EntryType type;
    while (const char* name = queuefs::NextEntry(scan, &type)) {
        // Only one level is listed: the root's own requests (".") and those of each direct
        // subdirectory.
        if (type != queuefs::EntryType::Directory || std::strcmp(name, "..") == 0) continue;
        bool isRoot = std::strcmp(name, ".") == 0;
        std::string sub = name;  // name is only valid until the next entry is read
        ListRequestsIn(root, isRoot ? nullptr : sub.c_str(), listing, record.get());
    }
    queuefs::CloseDir(scan);
}

void ListOutboundQueue(QueueListing* listing) {
    ListOutboundQueueIn(GetQueueDirectory(), listing);
}

void ListReceivedSmsIn(const std::string& root, QueueListing* listing) {
    listing->entries.clear();
    listing->total = 0;
    struct Pass {
        const char* pattern;
        const char* status;
    };
    // Each pattern is a separate walk, so every *.IN file comes before the *.REC files, then the
    // *.SMS files, and total adds up across the three walks. Each walk may also remove stale empty
    // subdirectories it passes.
    static const Pass kPasses[] = {{"*.IN", "Queued"}, {"*.REC", "Queued"}, {"*.SMS", "Received"}};
    std::unique_ptr<SmsFileRecord> record(new SmsFileRecord);
    std::string dir = root;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (const Pass& pass : kPasses) {
        InboxMatch m;
        bool found = false;
        InboxWalker* w = InboxWalkerStart(dir, pass.pattern, &m, &found);
        for (; found; found = InboxWalkerNext(w, &m)) {
            ++listing->total;
            if (!Room(*listing)) continue;
            int fd = queuefs::OpenForReading(dir + m.relativePath);
            if (fd < 0) continue;
            ReadSmsFile(fd, record.get());
            queuefs::CloseFile(fd);
            std::string text = ReceivedSmsText(record.get());
            std::string when = FormatListTime(m.created);
            // The seven fields are the relative path, the name, the sender, the recipient, the
            // time, the status and the text.
            const char* fields[] = {
                m.relativePath.c_str(), m.name.c_str(), record->Sender, record->PhoneNumber,
                when.c_str(),           pass.status,    text.c_str()};
            AddRow(listing, fields, 7);
        }
        InboxWalkerClose(w);
    }
}

void ListReceivedSms(QueueListing* listing) {
    ListReceivedSmsIn(GetSmsInboxDirectory(), listing);
}

void ListReceivedMmsIn(const std::string& root, QueueListing* listing) {
    listing->entries.clear();
    listing->total = 0;
    std::string dir = root;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // One header is filled in turn by each *.HDR file the walk finds.
    MmsHeader header;
    InboxMatch m;
    bool found = false;
    InboxWalker* w = InboxWalkerStart(dir, "*.HDR", &m, &found);
    for (; found; found = InboxWalkerNext(w, &m)) {
        ++listing->total;
        if (!Room(*listing)) continue;
        int fd = queuefs::OpenForReading(dir + m.relativePath);
        if (fd < 0) continue;
        ReadMmsHeaderFile(fd, &header);
        queuefs::CloseFile(fd);
        std::string when = FormatListTime(m.created);
        const char* fields[] = {m.relativePath.c_str(), m.name.c_str(), header.From, header.To,
                                when.c_str(),           header.Subject};
        AddRow(listing, fields, 6);
    }
    InboxWalkerClose(w);
}

void ListReceivedMms(QueueListing* listing) {
    ListReceivedMmsIn(GetMmsInboxDirectory(), listing);
}

// ---- Outbound queue count ----

namespace {

bool StartsWithMmsq(const char* name) {
    static const char kPrefix[] = "mmsq__";
    for (size_t i = 0; i < sizeof kPrefix - 1; ++i)
        if (Lower(name[i]) != kPrefix[i]) return false;  // a shorter name stops at its NUL
    return true;
}

// Case-insensitive ".req" ending: the hot test of the count.
bool IsRequestName(const char* name) {
    size_t n = std::strlen(name);
    // The n >= 4 test keeps the indexes inside the name.
    return n >= 4 && name[n - 4] == '.' && Lower(name[n - 3]) == 'r' && Lower(name[n - 2]) == 'e' &&
           Lower(name[n - 1]) == 'q';
}

uint32_t CountRequestsIn(const std::string& dir) {
    queuefs::DirScan* scan = queuefs::OpenDir(dir);
    // A directory that cannot be opened counts 0.
    if (!scan) return 0;
    uint32_t count = 0;
    queuefs::EntryType type;
    while (const char* name = queuefs::NextEntry(scan, &type))
        if (type != queuefs::EntryType::Directory && IsRequestName(name)) ++count;
    queuefs::CloseDir(scan);
    return count;
}

}  // namespace

uint32_t CountOutboundQueueIn(const std::string& rootPath, bool cacheQSize, uint32_t cachedSize) {
    // With cacheQSize, the count starts from cachedSize and scans only subdirectories whose names
    // start with "mmsq__" in any case; the root and all others are skipped. Example: cached 40,
    // root 5 requests, mmsq__a 3, other 2 gives 43. Without the cache it is 5+3+2 = 10.
    uint32_t total = cacheQSize ? cachedSize : 0;
    std::string root = rootPath;
    if (!root.empty() && root.back() != '/') root += '/';
    queuefs::DirScan* scan = queuefs::OpenDir(root);
    // If the root cannot be opened, the starting total is returned.
    if (!scan) return total;
    queuefs::EntryType type;
    while (const char* name = queuefs::NextEntry(scan, &type)) {
        if (type != queuefs::EntryType::Directory || std::strcmp(name, "..") == 0) continue;
        bool isRoot = std::strcmp(name, ".") == 0;
        if (cacheQSize && (isRoot || !StartsWithMmsq(name))) continue;
        total += CountRequestsIn(isRoot ? root : root + name + '/');
    }
    queuefs::CloseDir(scan);
    return total;
}

uint32_t CountOutboundQueue() {
    // The setting is read on each call, so a change to it takes effect on the next count.
    bool cache = IsYes(ReadSetting("SMSGW", "CacheQSize"));
    return CountOutboundQueueIn(GetQueueDirectory(), cache, cache ? ReadCachedQueueSize() : 0);
}
