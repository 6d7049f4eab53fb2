// The event log store: records survive concurrent writers in separate processes, numbers only
// grow (also across a clear), texts with tabs and line ends come back as written, and a torn
// last line (a writer killed mid-write) is ignored.
#include "libs/smsuser/eventlog.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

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
