// Listings and the outbound queue count on real directory trees.
#include "queues/listings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "config/directories.h"
#include "config/settings.h"
#include "tests/config/temp_dir.h"

namespace {

// Each test gets its own temporary directory as the data directory, configuration files inside it,
// and three queue roots written into the SMSGW settings and created empty. The listing functions
// find their roots through these settings, as the MissingRootsGiveEmptyListings case shows by
// changing one.
class Listings : public ::testing::Test {
protected:
    TempDir dir;
    // The roots end in a slash, so paths are built by plain concatenation, as in q + "A.REQ".
    std::string q, smsIn, mmsIn;
    void SetUp() override {
        // CountOutboundQueue later expects the counter file STATS/SMSQSIZE.CTR to be read from
        // under this directory.
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        unsetenv("VELMSMS_PRIVATE_DIR");
        // Points configuration at files inside the temporary directory before any WriteSetting
        // call below.
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
        q = dir / "queue/";
        smsIn = dir / "in/";
        mmsIn = dir / "mms/";
        WriteSetting("SMSGW", "QDir", q);
        WriteSetting("SMSGW", "SmsInDir", smsIn);
        WriteSetting("SMSGW", "MMSDir", mmsIn);
        // The result of mkdir is not checked here; a test that needs a missing root points a
        // setting at a path that was never created.
        for (const std::string& d : {q, smsIn, mmsIn}) mkdir(d.c_str(), 0755);
    }
    // An ASSERT inside a helper returns only from the helper, so the calling test goes on after a
    // failed mkdir.
    static void Mkdir(const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0) << p; }
    // Sets both access and modification time to when, in whole seconds; a flag of 0 follows
    // symbolic links.
    static void SetMtime(const std::string& p, time_t when) {
        struct timespec ts[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    }
    // stat follows links, so a symbolic link whose target is gone counts as absent.
    static bool Exists(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
    // Rows keyed by their relative path, each as its fields.
    static std::map<std::string, std::vector<std::string>> Rows(const QueueListing& l, int fields) {
        // Field 0, the relative path, is the key. A later entry with the same path replaces an
        // earlier one, and the map loses the listing's order, so tests that check order read
        // l.entries directly.
        std::map<std::string, std::vector<std::string>> rows;
        for (const QueueListEntry& e : l.entries) {
            std::vector<std::string> f;
            for (int i = 0; i < fields; ++i) f.push_back(e.Field(i));
            // Every entry must have exactly fields fields, and asking for the one past the last
            // must give an empty string.
            EXPECT_EQ(e.FieldCount(), fields) << f[0];
            EXPECT_STREQ(e.Field(fields), "");
            rows[f[0]] = f;
        }
        return rows;
    }
};

// Only names ending in .REQ, in any case, are taken, from the root and from its direct
// subdirectories; a directory with such a name is skipped. NOPHONE.REQ has no [SMS] section: it
// makes the total 4 but is not among the 3 rows.
TEST_F(Listings, OutboundQueueRootAndOneLevelOfSubdirectories) {
    Mkdir(q + "SMPP - host-2775");
    Mkdir(q + "SMPP - host-2775/deeper");
    Mkdir(q + "DIR.REQ");
    WriteFile(q + "A.REQ", "[SMS]\nPhoneNumber=+111\nSubmitUser=alice\n");
    WriteFile(q + "b.req",
              "[SMS]\nPhoneNumber=+222\n[ErrorDetail]\nRetryCount=3\nLastErrorInfo=Timeout\n");
    WriteFile(q + "NOTE.TXT", "[SMS]\nPhoneNumber=+999\n");
    WriteFile(q + "NOPHONE.REQ", "[ErrorDetail]\nRetryCount=1\n");
    WriteFile(q + "SMPP - host-2775/C.REQ", "[SMS]\nPhoneNumber=+333\nSubmitUser=carol\n");
    WriteFile(q + "SMPP - host-2775/deeper/D.REQ", "[SMS]\nPhoneNumber=+444\n");

    QueueListing l;
    ListOutboundQueue(&l);
    EXPECT_EQ(l.total, 4u);  // A, b, NOPHONE and C; not the deeper one, not the directory
    // Outbound rows have six fields: relative path, name, submitting user, phone number, time and
    // status.
    auto rows = Rows(l, 6);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["A.REQ"][1], "A.REQ");
    EXPECT_EQ(rows["A.REQ"][2], "alice");
    EXPECT_EQ(rows["A.REQ"][3], "+111");
    EXPECT_EQ(rows["A.REQ"][5], "Queued");
    // The retry count is padded to two characters, hence the two blanks before 3; a count of 12
    // fills the width.
    EXPECT_EQ(rows["b.req"][5], "Retry -  3 attempt(s) - Timeout");
    // The key keeps the subdirectory, while field 1 is the bare file name.
    EXPECT_EQ(rows["SMPP - host-2775/C.REQ"][1], "C.REQ");
    EXPECT_EQ(rows["SMPP - host-2775/C.REQ"][2], "carol");
    EXPECT_TRUE(Exists(q + "SMPP - host-2775/deeper"));  // the outbound listing removes nothing
}

// Field 4 is compared with the clock read just before and just after the write, since the creation
// can fall on either side of a second boundary.
TEST_F(Listings, TimesAreCreationTimesInLocalTime) {
    time_t before = time(nullptr);
    WriteFile(q + "T.REQ", "[SMS]\nPhoneNumber=1\n");
    time_t after = time(nullptr);
    // A later change of the modification time does not move the row's time.
    SetMtime(q + "T.REQ", 1000000000);
    QueueListing l;
    ListOutboundQueue(&l);
    ASSERT_EQ(l.entries.size(), 1u);
    std::string shown = l.entries[0].Field(4);
    struct statx stx;
    bool hasBirth = statx(AT_FDCWD, (q + "T.REQ").c_str(), 0, STATX_BTIME, &stx) == 0 &&
                    (stx.stx_mask & STATX_BTIME);
    // The skip comes after the listing, so ListOutboundQueue still runs on file systems without
    // birth times.
    if (!hasBirth) GTEST_SKIP() << "this file system keeps no creation times";
    EXPECT_TRUE(shown == FormatListTime(before) || shown == FormatListTime(after)) << shown;
    EXPECT_EQ(FormatListTime(1000000000).size(), 19u);
    // The modification time was moved to a fixed value, so a row showing that value would mean the
    // modification time had been used.
    EXPECT_NE(shown, FormatListTime(1000000000));
}

TEST_F(Listings, FilesThatCannotBeOpenedAreCountedNotListed) {
    WriteFile(q + "OK.REQ", "[SMS]\nPhoneNumber=1\n");
    // A name whose file is gone by the time it is opened.
    ASSERT_EQ(symlink((dir / "gone").c_str(), (q + "GONE.REQ").c_str()), 0);
    QueueListing l;
    ListOutboundQueue(&l);
    EXPECT_EQ(l.total, 2u);
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_STREQ(l.entries[0].Field(0), "OK.REQ");
}

// One thread deletes every even-numbered file while the listing repeats until the deletion ends;
// each pass must list only whole files, whatever is still there.
TEST_F(Listings, FilesVanishingWhileListed) {
    const int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        WriteFile(q + "F" + std::to_string(i) + ".REQ",
                  "[SMS]\nPhoneNumber=+" + std::to_string(i) + "\n");
    std::atomic<bool> done{false};
    std::thread remover([&] {
        for (int i = 0; i < kFiles; i += 2) unlink((q + "F" + std::to_string(i) + ".REQ").c_str());
        done = true;
    });
    QueueListing l;
    do {
        ListOutboundQueue(&l);
        // entries can be fewer than total because a file counted in the directory can vanish
        // before it is opened.
        EXPECT_LE(l.entries.size(), l.total);
        for (const QueueListEntry& e : l.entries) {
            // Every listed row is a whole, correctly parsed file.
            // EXPECT, not ASSERT: the remover thread must be joined whatever happens.
            std::string name = e.Field(1);
            // A name such as F17.REQ has seven characters: substr(1, 2) gives 17, which must match
            // the phone number +17 written into that file.
            EXPECT_EQ(std::string("+") + name.substr(1, name.size() - 5), e.Field(3));
        }
    } while (!done);
    remover.join();
    ListOutboundQueue(&l);
    // After the join, the 1500 odd-numbered files remain, and all of them are counted and listed.
    EXPECT_EQ(l.total, unsigned(kFiles / 2));
    EXPECT_EQ(l.entries.size(), size_t(kFiles / 2));
}

TEST_F(Listings, ListingStopsAtTheCapButKeepsCounting) {
    const size_t kFiles = kMaxListed + 5;
    std::string body = "[SMS]\nPhoneNumber=1\n";
    for (size_t i = 0; i < kFiles; ++i) {
        int fd = open((q + std::to_string(i) + ".REQ").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, body.data(), body.size()), ssize_t(body.size()));
        close(fd);
    }
    QueueListing l;
    ListOutboundQueue(&l);
    EXPECT_EQ(l.total, kFiles);
    EXPECT_EQ(l.entries.size(), kMaxListed);
}

TEST_F(Listings, ReceivedSmsPassesStatusesAndText) {
    Mkdir(smsIn + "modem1");
    WriteFile(smsIn + "1.SMS", "[SMS-IN]\nSender=+1\nPhoneNumber=+9\nData=done\n");
    WriteFile(smsIn + "modem1/2.IN",
              "[SMS-IN]\nSender=+2\nbinary=yes\ndcs=08\nData=004100420043\n");
    WriteFile(smsIn + "3.REC", "[SMS-IN]\nSender=+3\nbinary=1\ndcs=0\nData=C8329BFD06\n");
    WriteFile(smsIn + "4.TXT", "[SMS-IN]\nSender=+4\n");
    ASSERT_EQ(symlink((dir / "gone").c_str(), (smsIn + "modem1/5.SMS").c_str()), 0);  // vanished
    QueueListing l;
    ListReceivedSms(&l);
    EXPECT_EQ(l.total, 4u);
    ASSERT_EQ(l.entries.size(), 3u);
    // The passes run in the order *.IN, *.REC, *.SMS.
    EXPECT_STREQ(l.entries[0].Field(0), "modem1/2.IN");
    EXPECT_STREQ(l.entries[1].Field(0), "3.REC");
    EXPECT_STREQ(l.entries[2].Field(0), "1.SMS");
    // Received rows have seven fields: 2 is the sender, 3 the recipient, 5 the status and 6 the
    // decoded text.
    auto rows = Rows(l, 7);
    EXPECT_EQ(rows["modem1/2.IN"][2], "+2");
    EXPECT_EQ(rows["modem1/2.IN"][3], "");  // an empty recipient is still listed
    EXPECT_EQ(rows["modem1/2.IN"][5], "Queued");
    // dcs 08 marks UCS-2, so the hex data is decoded to ABC; 3.REC, with dcs 0, is unpacked as GSM
    // 7-bit.
    EXPECT_EQ(rows["modem1/2.IN"][6], "ABC");
    EXPECT_EQ(rows["3.REC"][6], "Hello");
    EXPECT_EQ(rows["1.SMS"][5], "Received");
    EXPECT_EQ(rows["1.SMS"][6], "done");
}

// An empty subdirectory whose modification time is old enough, between four and six minutes, is
// removed; a full one stays, and so does the root.
TEST_F(Listings, StaleEmptySubdirectoriesGoRootStays) {
    time_t now = time(nullptr);
    for (const char* d : {"old", "recent", "oldfull"}) Mkdir(smsIn + d);
    // Creating keep.txt updates the modification time of oldfull, so the SetMtime calls must come
    // after every write into these directories.
    WriteFile(smsIn + "oldfull/keep.txt", "x");
    SetMtime(smsIn + "old", now - 6 * 60);
    SetMtime(smsIn + "recent", now - 4 * 60);
    SetMtime(smsIn + "oldfull", now - 6 * 60);
    // The root is made an hour old to show that age alone does not remove it.
    SetMtime(smsIn, now - 60 * 60);
    QueueListing l;
    ListReceivedSms(&l);
    EXPECT_EQ(l.total, 0u);
    EXPECT_FALSE(Exists(smsIn + "old"));
    EXPECT_TRUE(Exists(smsIn + "recent"));
    EXPECT_TRUE(Exists(smsIn + "oldfull"));
    EXPECT_TRUE(Exists(smsIn));

    // The walker removes a stale directory once its matches are used up, not before.
    Mkdir(mmsIn + "m1");
    WriteFile(mmsIn + "m1/a.HDR", "From: +123/TYPE=PLMN\nTo: +456\nSubject: Hi\n");
    SetMtime(mmsIn + "m1", now - 600);
    InboxMatch m;
    bool found = false;
    // The lowercase pattern matches a.HDR; the first match comes back with found set.
    InboxWalker* w = InboxWalkerStart(mmsIn, "*.hdr", &m, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(m.relativePath, "m1/a.HDR");
    EXPECT_EQ(m.name, "a.HDR");
    unlink((mmsIn + "m1/a.HDR").c_str());
    // Unlinking the file made m1 recent again, so its age is set back; otherwise it would not be
    // old enough to go.
    SetMtime(mmsIn + "m1", now - 600);
    // No match is left, and by the time the walker is closed the empty, stale m1 has been removed.
    EXPECT_FALSE(InboxWalkerNext(w, &m));
    InboxWalkerClose(w);
    EXPECT_FALSE(Exists(mmsIn + "m1"));
}

// Only .HDR files are listed, in any case, so x.jpg is skipped. The /TYPE=PLMN suffix is cut from
// addresses, and the blanks after Subject: are dropped.
TEST_F(Listings, ReceivedMms) {
    Mkdir(mmsIn + "0001");
    WriteFile(mmsIn + "0001/x.HDR", "From: +123/TYPE=PLMN\nTo: +456/TYPE=PLMN\nSubject:  Photo\n");
    WriteFile(mmsIn + "y.hdr", "Subject: only\n");
    WriteFile(mmsIn + "0001/x.jpg", "jpeg");
    QueueListing l;
    ListReceivedMms(&l);
    EXPECT_EQ(l.total, 2u);
    auto rows = Rows(l, 6);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows["0001/x.HDR"][2], "+123");
    EXPECT_EQ(rows["0001/x.HDR"][3], "+456");
    EXPECT_EQ(rows["0001/x.HDR"][5], "Photo");
    // A header without From still gives a row, with an empty sender.
    EXPECT_EQ(rows["y.hdr"][2], "");
    EXPECT_EQ(rows["y.hdr"][5], "only");
}

TEST_F(Listings, MissingRootsGiveEmptyListings) {
    WriteSetting("SMSGW", "SmsInDir", dir / "nowhere");
    QueueListing l;
    ListReceivedSms(&l);
    EXPECT_EQ(l.total, 0u);
    EXPECT_TRUE(l.entries.empty());
    // ListOutboundQueueIn takes its root as an argument instead of from QDir; a missing root gives
    // a total of 0.
    ListOutboundQueueIn(dir / "nowhere/", &l);
    EXPECT_EQ(l.total, 0u);
}

// Six files count: 1.REQ, 2.req, 4 and 5 under SMPP - a-1, 6 under mmsq__route and 7 under
// MMSQ__other. 3.TXT, the X.REQ directory and anything two levels down do not.
TEST_F(Listings, CountOutboundQueue) {
    Mkdir(q + "SMPP - a-1");
    Mkdir(q + "mmsq__route");
    Mkdir(q + "MMSQ__other");
    Mkdir(q + "MMSQ__other/deeper");
    Mkdir(q + "X.REQ");
    for (const char* f : {"1.REQ", "2.req", "3.TXT", "SMPP - a-1/4.REQ", "SMPP - a-1/5.REQ",
                          "mmsq__route/6.REQ", "MMSQ__other/7.REQ", "MMSQ__other/deeper/8.REQ"})
        WriteFile(q + f, "");
    EXPECT_EQ(CountOutboundQueue(), 6u);

    // With CacheQSize the gateway's count stands for everything but the MMSQ__ queues.
    WriteSetting("SMSGW", "CacheQSize", "Yes");
    // Only 6.REQ and 7.REQ are walked, so the MMSQ__ prefix matches in any case; the missing
    // counter adds 0.
    EXPECT_EQ(CountOutboundQueue(), 2u);  // no counter file yet: 0
    Mkdir(dir / "STATS");
    WriteFile(dir / "STATS/SMSQSIZE.CTR", std::string("\x2A\x00\x00\x00\x07\x00\x00\x00", 8));
    // 44 is the counter file's value plus the same 2 MMSQ__ files.
    EXPECT_EQ(CountOutboundQueue(), 44u);
    WriteSetting("SMSGW", "CacheQSize", "No");
    // With CacheQSize off, every queue is walked again, even though the counter file is present.
    EXPECT_EQ(CountOutboundQueue(), 6u);
}

// Matching ignores case; * also matches nothing, as ".REQ" and "" show; ? needs exactly one
// character; "REQ" fails because the dot is literal.
TEST(Patterns, WildcardsIgnoreCase) {
    struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"A.REQ", "*.REQ", true}, {"a.req", "*.REQ", true}, {"A.REQX", "*.REQ", false},
        {"REQ", "*.REQ", false},  {".REQ", "*.REQ", true},  {"a.b.in", "*.IN", true},
        {"x.hdr", "*.HDR", true}, {"ab", "a?", true},       {"a", "a?", false},
        {"anything", "*", true},  {"", "*", true},          {"abc", "a*c*", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
