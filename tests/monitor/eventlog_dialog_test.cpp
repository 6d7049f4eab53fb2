// The event log viewer on the test host against the real event store: newest first, only the
// gateway's events, the type words, following new events every 5 seconds, reopening, clearing
// (declined and done), a store that cannot be opened, one a writer holds, a damaged one, and a
// large one read a piece at a time while its newest events show at once.
#include "monitor/eventlog_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "libs/smsuser/eventlog.h"
#include "tests/monitor/fixture.h"
#include "tests/services/holders.h"
#include "ui/testhost.h"

namespace {

const long long kTime = 1445419800;  // 2015-10-21 09:30:00 UTC

std::string StorePath() {
    char path[512];
    EventLogPath(path, sizeof path);
    return path;
}

std::string Line(unsigned long n, int type, const std::string& source, const std::string& text) {
    return std::to_string(n) + "\t" + std::to_string(kTime + static_cast<long long>(n)) + "\t" +
           std::to_string(type) + "\t" + source + "\t" + text + "\n";
}

std::string When(long long t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S - ", &tm);
    return buf;
}

std::vector<std::string> Rows(TestHost& host, Window* w) {
    std::vector<std::string> rows;
    for (int r = 0; r < ItemCount(w, IDC_EVENT_LIST); ++r)
        rows.push_back(host.RowText(w, IDC_EVENT_LIST, r, 0));
    return rows;
}

}  // namespace

TEST(EventLogViewer, NewestFirstOnlyTheGatewayFollowingAndReopening) {
    MonitorDir d;
    WriteFile(StorePath(),
              Line(1, VELM_EVENT_INFORMATION, "VelmSMS", "Velm SMS/MMS Gateway started") +
                  Line(2, VELM_EVENT_ERROR, "VelmMMSC", "not the gateway's") +
                  Line(3, VELM_EVENT_WARNING, "velmsms", "low credit") +
                  Line(4, VELM_EVENT_ERROR, "VelmSMS", "Web Port\\nin\\tuse") +
                  Line(5, VELM_EVENT_AUDIT_SUCCESS, "VelmSMS", "audit") +
                  Line(6, VELM_EVENT_AUDIT_FAILURE, "VelmSMS", "audit failed"));
    TestHost host;
    const std::vector<std::string> first = {
        When(kTime + 6) + "Info: audit failed",
        When(kTime + 5) + "Info: audit",
        When(kTime + 4) + "Error: Web Port in use",  // line breaks and TABs shown as spaces
        When(kTime + 3) + "Warning: low credit",
        When(kTime + 1) + "Info: Velm SMS/MMS Gateway started",
    };
    host.OnOpen("DIALOG_EVENT", [&](Window* w) {
        EXPECT_EQ(Rows(host, w), first);
        EXPECT_EQ(GetText(w, IDC_EVENT_STATE), "5 events");
        // A new gateway event joins the top within 5 seconds; another source's does not.
        EventLogWrite("VelmSMS", VELM_EVENT_ERROR, "SMPP Server Port already in use");
        EventLogWrite("VelmMMSC", VELM_EVENT_ERROR, "HTTP Port already in use");
        host.Advance(4999);
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 5);
        host.Advance(1);
        ASSERT_EQ(ItemCount(w, IDC_EVENT_LIST), 6);
        std::string top = host.RowText(w, IDC_EVENT_LIST, 0, 0);
        EXPECT_EQ(top.substr(top.find(" - ")), " - Error: SMPP Server Port already in use");
        EXPECT_EQ(host.RowText(w, IDC_EVENT_LIST, 1, 0), first[0]);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(EventLogDialog(nullptr), 1);
    // Opened again: every gateway event, not only those since the last time.
    host.OnOpen("DIALOG_EVENT", [&](Window* w) {
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 6);
        host.Click(w, IDCANCEL);
    });
    EXPECT_EQ(EventLogDialog(nullptr), 0);
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}

TEST(EventLogViewer, ClearEventLog) {
    MonitorDir d;
    EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "one");
    EventLogWrite("Other", VELM_EVENT_INFORMATION, "two");
    TestHost host;
    host.OnOpen("DIALOG_EVENT", [&](Window* w) {
        host.AnswerNext(IDNO);
        host.Click(w, IDC_EVENT_CLEAR);
        EXPECT_EQ(host.LastMessage().text,
                  "This will clear all events from the application event log for this system, "
                  "which includes events from applications other than VelmSMS.\r\n\r\nContinue?");
        EXPECT_EQ(host.LastMessage().caption, "Velm SMS/MMS Gateway v2015.10.21");
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 1);
        host.AnswerNext(IDYES);
        host.Click(w, IDC_EVENT_CLEAR);
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 0);
        // Numbering goes on after a clear, and new events show again.
        EXPECT_EQ(EventLogWrite("VelmSMS", VELM_EVENT_WARNING, "three"), 3u);
        host.Advance(5000);
        ASSERT_EQ(ItemCount(w, IDC_EVENT_LIST), 1);
        std::string row = host.RowText(w, IDC_EVENT_LIST, 0, 0);
        EXPECT_EQ(row.substr(row.find(" - ")), " - Warning: three");
        host.Click(w, IDOK);
    });
    EventLogDialog(nullptr);
    unsigned long oldest = 0, count = 0;
    EventLogInfo(&oldest, &count);
    EXPECT_EQ(count, 1u);  // the other program's event went with the clear
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}

TEST(EventLogViewer, StoreThatCannotBeOpenedOrIsHeld) {
    MonitorDir d;
    TestHost host;
    // A directory in the store's place: said at opening, and why.
    std::filesystem::create_directory(StorePath());
    host.OnOpen("DIALOG_EVENT", [&](Window* w) {
        EXPECT_EQ(host.LastMessage().text, "Unable to open event log");
        EXPECT_EQ(host.LastMessage().flags & 0xF0, unsigned(MB_ICONERROR));
        EXPECT_EQ(GetText(w, IDC_EVENT_STATE), "Unable to open event log: Is a directory");
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 0);
        host.AnswerNext(IDYES);
        host.Click(w, IDC_EVENT_CLEAR);
        EXPECT_EQ(host.LastMessage().text, "Unable to open event log");
        host.Click(w, IDOK);
    });
    EventLogDialog(nullptr);
    std::filesystem::remove(StorePath());

    // A writer holds the store: the viewer says so and reads it once the writer is done.
    EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "held");
    StoreWriter writer;
    ASSERT_GT(writer.pid, 0);
    host.ClearMessages();
    host.OnOpen("DIALOG_EVENT", [&](Window* w) {
        EXPECT_TRUE(host.Messages().empty());
        EXPECT_NE(GetText(w, IDC_EVENT_STATE).find("being written by another program"),
                  std::string::npos);
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 0);
        host.AnswerNext(IDYES);
        host.Click(w, IDC_EVENT_CLEAR);
        EXPECT_NE(host.LastMessage().text.find("was not cleared"), std::string::npos);
        // Tried again a moment later, not in a busy loop.
        writer.End();
        host.Advance(199);
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 0);
        host.Advance(1);
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 1);
        EXPECT_EQ(GetText(w, IDC_EVENT_STATE), "1 event");
        host.Click(w, IDOK);
    });
    EventLogDialog(nullptr);
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}

TEST(EventLogViewer, DamagedStore) {
    MonitorDir d;
    WriteFile(StorePath(), "#next 9\n" + std::string("\x01\x02\xff garbage\n", 12) +
                               Line(9, VELM_EVENT_ERROR, "VelmSMS", "kept") + "\t\t\t\n" +
                               std::string(3 << 20, 'z') + "\n" +
                               Line(10, VELM_EVENT_INFORMATION, "VelmSMS", "kept too") + "11\t" +
                               std::to_string(kTime));  // torn by a writer that died
    TestHost host;
    host.OnOpen("DIALOG_EVENT", [&](Window* w) {
        host.Advance(10);  // the pieces after the first
        EXPECT_EQ(Rows(host, w), (std::vector<std::string>{When(kTime + 10) + "Info: kept too",
                                                           When(kTime + 9) + "Error: kept"}));
        host.Click(w, IDOK);
    });
    EventLogDialog(nullptr);
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}

// A store larger than one piece: the newest events are rows at once, the older ones join at the
// bottom piece by piece; a clear by another console meanwhile starts the list afresh.
TEST(EventLogViewer, LargeStoreReadAPieceAtATime) {
    MonitorDir d;
    const unsigned long kEvents = 200000;
    {
        std::string text;
        text.reserve(kEvents * 60);
        for (unsigned long n = 1; n <= kEvents; ++n)
            text += Line(n, VELM_EVENT_INFORMATION, n % 4 ? "VelmSMS" : "VelmMMSC",
                         "event " + std::to_string(n));
        WriteFile(StorePath(), text);
    }
    const int kGateway = int(kEvents - kEvents / 4);
    TestHost host;
    host.OnOpen("DIALOG_EVENT", [&](Window* w) {
        int first = ItemCount(w, IDC_EVENT_LIST);
        EXPECT_GT(first, 1000);
        EXPECT_LT(first, kGateway);
        EXPECT_EQ(GetText(w, IDC_EVENT_STATE), "Reading the event log...");
        EXPECT_EQ(host.RowText(w, IDC_EVENT_LIST, 0, 0),
                  When(kTime + static_cast<long long>(kEvents) - 1) + "Info: event " +
                      std::to_string(kEvents - 1));
        for (int i = 0; i < 100 && ItemCount(w, IDC_EVENT_LIST) < kGateway; ++i) host.Advance(1);
        ASSERT_EQ(ItemCount(w, IDC_EVENT_LIST), kGateway);
        EXPECT_EQ(host.RowText(w, IDC_EVENT_LIST, kGateway - 1, 0),
                  When(kTime + 1) + "Info: event 1");
        EXPECT_EQ(GetText(w, IDC_EVENT_STATE), std::to_string(kGateway) + " events");
        // Another console clears the store: the rows go, and new events come as usual.
        ASSERT_EQ(EventLogClear(), 1);
        host.Advance(5000);
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 0);
        EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "after the clear");
        host.Advance(5000);
        EXPECT_EQ(ItemCount(w, IDC_EVENT_LIST), 1);
        host.Click(w, IDOK);
    });
    EventLogDialog(nullptr);
    EXPECT_TRUE(host.Failures().empty()) << host.Failures()[0];
}
