// The event log store: records survive concurrent writers in separate processes, numbers only
// grow (also across a clear), texts with tabs and line ends come back as written, and a torn
// last line (a writer killed mid-write) is ignored. The piecewise reader visits every record
// once in either direction, passes over damaged lines, notices a rewritten store and never
// waits for a writer.
#include "libs/smsuser/eventlog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/services/holders.h"

namespace {

struct DataDir {
    std::string path;
    DataDir() {
        char tmpl[] = "/tmp/velm-evlog-XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
        setenv("VELMSMS_DATA_DIR", path.c_str(), 1);
    }
    ~DataDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::vector<VelmEventRecord> ReadAll(unsigned long from = 0) {
    std::vector<VelmEventRecord> recs(4096);
    int n = EventLogRead(from, recs.data(), static_cast<int>(recs.size()));
    recs.resize(static_cast<size_t>(n));
    return recs;
}

}  // namespace

TEST(EventLog, WriteReadAndTypes) {
    DataDir d;
    unsigned long oldest = 9, count = 9;
    EXPECT_EQ(EventLogInfo(&oldest, &count), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(EventLogWrite("VelmSMS", VELM_EVENT_ERROR, "line one\nline\ttwo \\ end"), 1u);
    EXPECT_EQ(EventLogWrite("Other", VELM_EVENT_WARNING, ""), 2u);
    std::vector<VelmEventRecord> r = ReadAll();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].source, "VelmSMS");
    EXPECT_EQ(r[0].type, VELM_EVENT_ERROR);
    EXPECT_STREQ(r[0].message, "line one\nline\ttwo \\ end");
    EXPECT_GT(r[0].timeGenerated, 1600000000);
    EXPECT_STREQ(r[1].source, "Other");
    EXPECT_EQ(ReadAll(2).size(), 1u);
    EXPECT_EQ(EventLogInfo(&oldest, &count), 1);
    EXPECT_EQ(oldest, 1u);
    EXPECT_EQ(count, 2u);
}

TEST(EventLog, ClearKeepsNumbering) {
    DataDir d;
    EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "a");
    EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "b");
    ASSERT_EQ(EventLogClear(), 1);
    EXPECT_TRUE(ReadAll().empty());
    EXPECT_EQ(EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "c"), 3u);
    unsigned long oldest = 0, count = 0;
    EventLogInfo(&oldest, &count);
    EXPECT_EQ(oldest, 3u);
    EXPECT_EQ(count, 1u);
}

TEST(EventLog, ConcurrentWritersLoseNothing) {
    DataDir d;
    const int kProcs = 4, kEach = 200;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i)
                EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION,
                              ("p" + std::to_string(p) + "-" + std::to_string(i)).c_str());
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) waitpid(k, nullptr, 0);
    std::vector<VelmEventRecord> r = ReadAll();
    ASSERT_EQ(r.size(), size_t(kProcs * kEach));
    std::set<unsigned long> numbers;
    std::set<std::string> texts;
    for (const VelmEventRecord& e : r) {
        numbers.insert(e.recordNumber);
        texts.insert(e.message);
    }
    EXPECT_EQ(numbers.size(), r.size());  // every number once
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), static_cast<unsigned long>(kProcs * kEach));
    EXPECT_EQ(texts.size(), r.size());
}

TEST(EventLog, TornLastLineIsIgnored) {
    DataDir d;
    EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "whole");
    char path[512];
    EventLogPath(path, sizeof path);
    std::ofstream(path, std::ios::app) << "2\t17000";  // a writer died here
    std::vector<VelmEventRecord> r = ReadAll();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_STREQ(r[0].message, "whole");
    // The next writer starts on a line of its own.
    EXPECT_EQ(EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "after"), 2u);
    r = ReadAll();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[1].message, "after");
}

// Past its size the store keeps its newer half, whatever size it has grown to (a store of any
// size is trimmed piece by piece, never held whole), and numbering goes on.
TEST(EventLog, FullStoreKeepsItsNewerHalf) {
    DataDir d;
    std::string text;
    const unsigned long kRecords = 150000;  // about 10 MB
    for (unsigned long n = 1; n <= kRecords; ++n)
        text += std::to_string(n) + "\t1700000000\t4\tVelmSMS\tevent " + std::to_string(n) + " " +
                std::string(40, 'x') + "\n";
    char path[512];
    EventLogPath(path, sizeof path);
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "newest"), kRecords + 1);
    EXPECT_LT(std::filesystem::file_size(path), text.size() / 2 + 200);
    std::vector<VelmEventRecord> recs(kRecords);
    int n = EventLogRead(0, recs.data(), static_cast<int>(recs.size()));
    ASSERT_GT(n, 0);
    // The first record kept is the first that begins past the middle, the last the new one.
    unsigned long firstKept = std::stoul(text.substr(text.find('\n', text.size() / 2) + 1));
    EXPECT_GT(firstKept, kRecords / 2 - kRecords / 20);
    EXPECT_EQ(recs[0].recordNumber, firstKept);
    EXPECT_EQ(recs[size_t(n) - 1].recordNumber, kRecords + 1);
    EXPECT_EQ(size_t(n), kRecords + 2 - firstKept);
    EXPECT_EQ(EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "next"), kRecords + 2);
}

// ---- reading a store of any size a piece at a time ----------------------------------------

namespace {

struct Visit {
    unsigned long long position;
    unsigned long number;
    std::string source;
};

int Collect(void* ctx, unsigned long long position, unsigned long number, const char* source,
            unsigned sourceLen) {
    static_cast<std::vector<Visit>*>(ctx)->push_back({position, number, {source, sourceLen}});
    return 1;
}

std::string StoreFile() {
    char path[512];
    EventLogPath(path, sizeof path);
    return path;
}

void WriteStore(const std::string& text) {
    std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << text;
}

// Every record of the scan's range, stepping with the given piece budget.
std::vector<Visit> ScanAll(VelmEventScan* scan, bool backward, unsigned long long maxBytes) {
    std::vector<Visit> out;
    for (int guard = 0; guard < 100000 && scan->low < scan->high; ++guard) {
        unsigned long long before = backward ? scan->high : scan->low;
        EXPECT_EQ(EventLogScanStep(scan, backward ? 1 : 0, maxBytes, Collect, &out),
                  VELM_EVENTLOG_OK);
        if ((backward ? scan->high : scan->low) == before) break;  // a torn tail stays
    }
    return out;
}

std::vector<unsigned long> Numbers(const std::vector<Visit>& v) {
    std::vector<unsigned long> n;
    for (const Visit& x : v) n.push_back(x.number);
    return n;
}

}  // namespace

// Both directions visit every record once, whatever the pieces; each position reads back the
// record the scan saw. Records straddle the 1 MB pieces, and one line is longer than a piece.
TEST(EventLogScan, BothDirectionsVisitEveryRecordOnce) {
    DataDir d;
    std::string text = "#next 5\n";
    std::vector<unsigned long> numbers;
    for (unsigned long n = 5; n < 40005; ++n) {
        std::string message = "event " + std::to_string(n);
        if (n == 20000) message = std::string(3u << 20, 'x');  // 3 MB in one line
        text += std::to_string(n) + "\t1700000000\t" + std::to_string(n % 3 ? 4 : 1) + "\t" +
                (n % 2 ? "VelmSMS" : "VelmMMSC") + "\t" + message + "\n";
        numbers.push_back(n);
    }
    WriteStore(text);
    for (unsigned long long piece : {1ull, 200000ull, 100ull << 20}) {
        VelmEventScan back;
        ASSERT_EQ(EventLogScanStart(&back), VELM_EVENTLOG_OK);
        EXPECT_EQ(back.high, text.size());
        VelmEventScan fwd = back;
        std::vector<Visit> newestFirst = ScanAll(&back, true, piece);
        std::vector<Visit> oldestFirst = ScanAll(&fwd, false, piece);
        std::vector<unsigned long> reversed = numbers;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(Numbers(newestFirst), reversed) << "piece " << piece;
        EXPECT_EQ(Numbers(oldestFirst), numbers) << "piece " << piece;
        ASSERT_EQ(newestFirst.size(), oldestFirst.size());
        for (size_t i = 0; i < oldestFirst.size(); i += 997) {
            const Visit& v = oldestFirst[i];
            EXPECT_EQ(newestFirst[newestFirst.size() - 1 - i].position, v.position);
            VelmEventRecord r;
            ASSERT_EQ(EventLogReadAt(back.generation, v.position, &r), VELM_EVENTLOG_OK);
            EXPECT_EQ(r.recordNumber, v.number);
            EXPECT_EQ(std::string(r.source), v.source);
        }
    }
    VelmEventScan scan;
    EventLogScanStart(&scan);
    std::vector<Visit> all = ScanAll(&scan, false, 100ull << 20);
    VelmEventRecord big;
    ASSERT_EQ(EventLogReadAt(scan.generation, all[20000 - 5].position, &big), VELM_EVENTLOG_OK);
    EXPECT_EQ(big.recordNumber, 20000u);
    EXPECT_EQ(std::string(big.message), std::string(1023, 'x'));
    // A position that is not a record's start is refused.
    EXPECT_EQ(EventLogReadAt(scan.generation, all[7].position + 1, &big), VELM_EVENTLOG_FAILED);
}

// Lines that are no record (garbage, binary, a missing field, number 0, empty lines) are
// passed over; a torn last line is no record until a writer replaces it.
TEST(EventLogScan, DamagedLinesAndATornTail) {
    DataDir d;
    std::string text = "garbage\n\n" + std::string("\x00\xff\x01\t\t", 5) + "\n" +
                       "0\t1\t4\tVelmSMS\tzero\n" + "3\t1\t4\tVelmSMS\n" +
                       "7\t1700000000\t1\tVelmSMS\tfirst\n" + "\x80\x81\n" +
                       "8\t1700000000\t2\tVelmSMS\tsecond\n" + "9\t17000";
    WriteStore(text);
    VelmEventScan back;
    ASSERT_EQ(EventLogScanStart(&back), VELM_EVENTLOG_OK);
    EXPECT_EQ(back.high, text.size() - 7);  // the torn "9\t17000" is left out
    VelmEventScan fwd = back;
    fwd.low = back.high;
    EXPECT_EQ(Numbers(ScanAll(&back, true, 64)), (std::vector<unsigned long>{8, 7}));
    // The next writer cuts the torn line and appends a whole record: the positions still hold.
    EXPECT_EQ(EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "third"), 9u);
    ASSERT_EQ(EventLogScanGrow(&fwd), VELM_EVENTLOG_OK);
    std::vector<Visit> added = ScanAll(&fwd, false, 64);
    ASSERT_EQ(Numbers(added), (std::vector<unsigned long>{9}));
    VelmEventRecord r;
    ASSERT_EQ(EventLogReadAt(fwd.generation, added[0].position, &r), VELM_EVENTLOG_OK);
    EXPECT_STREQ(r.message, "third");
}

// A clear, a writer dropping the oldest records of a full store, or the file replaced: the
// positions are void and every call says so.
TEST(EventLogScan, RewrittenStoreVoidsThePositions) {
    DataDir d;
    struct Case {
        const char* what;
        void (*change)();
    };
    const Case cases[] = {
        {"cleared", [] { ASSERT_EQ(EventLogTryClear(), VELM_EVENTLOG_OK); }},
        {"cleared by the waiting call", [] { ASSERT_EQ(EventLogClear(), 1); }},
        {"replaced",
         [] {
             std::ofstream(StoreFile() + ".new") << "1\t1\t4\tVelmSMS\tnew\n";
             std::filesystem::rename(StoreFile() + ".new", StoreFile());
         }},
        {"cut short in place", [] { WriteStore("1\t1\t4\tVelmSMS\tnew\n"); }},
        {"oldest dropped",
         [] {
             // Past its size a writer keeps the newest half.
             std::string text;
             for (int n = 1; n <= 70000; ++n)
                 text +=
                     std::to_string(n) + "\t1700000000\t4\tVelmSMS\t" + std::string(60, 'a') + "\n";
             WriteStore(text);
         }},
    };
    for (const Case& c : cases) {
        WriteStore("1\t1700000000\t4\tVelmSMS\tone\n2\t1700000000\t4\tVelmSMS\ttwo\n");
        VelmEventScan scan;
        ASSERT_EQ(EventLogScanStart(&scan), VELM_EVENTLOG_OK);
        std::vector<Visit> v = ScanAll(&scan, true, 1 << 20);
        ASSERT_EQ(v.size(), 2u);
        if (std::string(c.what) == "oldest dropped") {
            c.change();  // a larger store first (seen as the store the scan knows)...
            ASSERT_EQ(EventLogScanStart(&scan), VELM_EVENTLOG_OK);
            v = ScanAll(&scan, true, 100 << 20);
            EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "over the size");  // ...then trimmed
        } else {
            c.change();
        }
        VelmEventRecord r;
        // Cut short in place the file is the same one: the record is simply not there.
        EXPECT_EQ(EventLogReadAt(scan.generation, v[0].position, &r),
                  std::string(c.what) == "cut short in place" ? VELM_EVENTLOG_FAILED
                                                              : VELM_EVENTLOG_CHANGED)
            << c.what;
        EXPECT_EQ(EventLogScanGrow(&scan), VELM_EVENTLOG_CHANGED) << c.what;
        EXPECT_EQ(EventLogScanStep(&scan, 1, 1 << 20, Collect, &v), VELM_EVENTLOG_CHANGED)
            << c.what;
    }
}

// A store that a writer holds, or that cannot be read, is answered at once: no call waits.
TEST(EventLogScan, BusyAndUnreadableStoresAnswerAtOnce) {
    DataDir d;
    EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "one");
    VelmEventScan scan;
    ASSERT_EQ(EventLogScanStart(&scan), VELM_EVENTLOG_OK);
    {
        // Another process writing holds the exclusive lock.
        StoreWriter writer;
        ASSERT_GT(writer.pid, 0);
        std::vector<Visit> v;
        VelmEventScan other;
        VelmEventRecord r;
        EXPECT_EQ(EventLogScanStart(&other), VELM_EVENTLOG_BUSY);
        EXPECT_EQ(EventLogScanStep(&scan, 1, 1 << 20, Collect, &v), VELM_EVENTLOG_BUSY);
        EXPECT_EQ(EventLogReadAt(scan.generation, 0, &r), VELM_EVENTLOG_BUSY);
        EXPECT_EQ(EventLogTryClear(), VELM_EVENTLOG_BUSY);
        writer.End();
        EXPECT_EQ(EventLogScanStep(&scan, 1, 1 << 20, Collect, &v), VELM_EVENTLOG_OK);
        EXPECT_EQ(v.size(), 1u);
    }
    // Not a regular file: refused with the reason, a pipe never blocks the reader.
    std::filesystem::remove(StoreFile());
    ASSERT_EQ(mkfifo(StoreFile().c_str(), 0644), 0);
    EXPECT_EQ(EventLogScanStart(&scan), VELM_EVENTLOG_FAILED);
    EXPECT_EQ(EventLogTryClear(), VELM_EVENTLOG_FAILED);
    std::filesystem::remove(StoreFile());
    std::filesystem::create_directory(StoreFile());
    errno = 0;
    EXPECT_EQ(EventLogScanStart(&scan), VELM_EVENTLOG_FAILED);
    EXPECT_EQ(errno, EISDIR);
    std::filesystem::remove(StoreFile());
    // A missing store is an empty one; once written, the scan learns it is another store.
    ASSERT_EQ(EventLogScanStart(&scan), VELM_EVENTLOG_OK);
    EXPECT_EQ(scan.high, 0u);
    EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "new");
    EXPECT_EQ(EventLogScanGrow(&scan), VELM_EVENTLOG_CHANGED);
}
