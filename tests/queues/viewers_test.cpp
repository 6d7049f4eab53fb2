// The queue and inbox viewers on the test host over real queue directories: the text line,
// sorting with the selection kept, the minute refresh, View, Delete of many rows (files the
// gateway removed meanwhile, a directory that cannot be written), and the MMS details with
// their content objects.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "config/directories.h"
#include "config/settings.h"
#include "queues/inbox_viewers.h"
#include "queues/media_view.h"
#include "queues/mms_view.h"
#include "queues/smsq_dialog.h"
#include "tests/config/temp_dir.h"
#include "tests/queues/unwritable.h"
#include "ui/testhost.h"

namespace {

// Uses lstat so a dangling symbolic link still counts as present; only the path's own entry is
// checked.
bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Cleared in SetUp, so each test sees only the directories its own MMS deletes asked for, in the
// order they were asked.
std::vector<std::string> g_trees;  // directories the MMS viewer asked to delete
// Records the directory and then removes it, so tests can check both the request and its effect on
// disk.
void RecordTree(const std::string& dir) {
    g_trees.push_back(dir);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Each test gets a fresh temporary data directory and test host; windows opened through Open are
// closed in TearDown.
class Viewers : public ::testing::Test {
protected:
    TempDir dir;
    std::string q, smsIn, mmsIn;
    TestHost host;
    std::vector<Window*> opened;
    void SetUp() override {
        // The data directory is taken from the environment, and the private one is unset so it
        // cannot point outside the temporary tree.
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        unsetenv("VELMSMS_PRIVATE_DIR");
        // The configuration paths are set before the queue and inbox directories are resolved
        // below, since both come from that configuration.
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
        WriteFile(dir / "SMSGW.INI", "[SMSGW]\r\n");
        q = GetQueueDirectory();
        smsIn = dir / "SMS-IN/";
        mkdir(smsIn.c_str(), 0755);
        mmsIn = GetMmsInboxDirectory();
        // The sorts are kept for the program's run; every test starts from the first opening's.
        *OutboundQueueViewer().sortState = 4;
        *ReceivedSmsViewer().sortState = -4;
        *ReceivedMmsViewer().sortState = -4;
        g_trees.clear();
        // Swaps the real tree removal for RecordTree, so MMS deletes can be checked against
        // g_trees.
        SetMmsTreeDeleter(RecordTree);
    }
    void TearDown() override {
        // Windows are closed newest first, so a dialog opened from a viewer ends before the viewer
        // itself.
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            if (!host.Ended(*it)) host.PressEscape(*it);
        // Any failure the host recorded during the test fails it here, after all windows are
        // closed.
        EXPECT_TRUE(host.Failures().empty());
    }
    Window* Open(const QueueViewerKind& kind) {
        Window* w = host.Open(QueueViewerTemplate(kind), QueueViewerProc,
                              const_cast<QueueViewerKind*>(&kind));
        opened.push_back(w);
        return w;
    }
    void Request(const std::string& name, const std::string& phone, const std::string& user = "",
                 const std::string& extra = "") {
        // Writes a minimal request: an [SMS] section with PhoneNumber and SubmitUser, plus any
        // extra text appended as is.
        WriteFile(q + name,
                  "[SMS]\r\nPhoneNumber=" + phone + "\r\nSubmitUser=" + user + "\r\n" + extra);
    }
    // One column of every row, top to bottom.
    std::vector<std::string> Column(Window* w, int col) {
        std::vector<std::string> out;
        for (int r = 0; r < ItemCount(w, IDC_SMSQ_LIST); ++r)
            out.push_back(host.RowText(w, IDC_SMSQ_LIST, r, col));
        return out;
    }
    std::string Selected(Window* w) {
        int r = GetSelection(w, IDC_SMSQ_LIST);
        // A negative selection index means no row is selected, which is reported as the empty
        // string.
        return r < 0 ? std::string() : host.RowText(w, IDC_SMSQ_LIST, r, 0);
    }
    void Select(Window* w, const std::string& id) {
        std::vector<std::string> ids = Column(w, 0);
        auto it = std::find(ids.begin(), ids.end(), id);
        // A failed ASSERT here returns only from this helper; the test goes on but is already
        // marked failed.
        ASSERT_NE(it, ids.end()) << id;
        ASSERT_TRUE(host.Pick(w, IDC_SMSQ_LIST, int(it - ids.begin())));
    }
};

TEST_F(Viewers, OutboundTextLineCountsEveryRequest) {
    Window* w = Open(OutboundQueueViewer());
    EXPECT_EQ(GetTitle(w), "Outbound SMS Queue");
    // With no requests, the text line says Empty instead of a count.
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Outbound SMS Message Queue:  Empty");
    host.PressEscape(w);

    Request("A.REQ", "+111", "alice");
    w = Open(OutboundQueueViewer());
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Outbound SMS Message Queue:  1 message");
    EXPECT_EQ(Column(w, 1), std::vector<std::string>{"alice"});
    EXPECT_EQ(host.RowText(w, IDC_SMSQ_LIST, 0, 4), "Queued");
    host.PressEscape(w);

    // A file with no [SMS] section and no PhoneNumber is counted in the text line but gets no row.
    WriteFile(q + "NOPHONE.REQ", "[ErrorDetail]\r\nRetryCount=2\r\n");
    mkdir((q + "SMPP - h-2775").c_str(), 0755);
    // A request inside a queue subdirectory is listed like one at the top level.
    Request("SMPP - h-2775/B.REQ", "+222", "bob",
            "[ErrorDetail]\r\nRetryCount=3\r\nLastErrorInfo=Timeout\r\n");
    w = Open(OutboundQueueViewer());
    // Three files are counted (A.REQ, NOPHONE.REQ and the one in the subdirectory), but only two
    // rows are shown, and no row is selected on opening.
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Outbound SMS Message Queue:  3 messages");
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), 2);
    EXPECT_EQ(Selected(w), "");
}

TEST_F(Viewers, AwkwardRequestsAreListedOrCountedNeverShownBroken) {
    std::string binary;
    // 4096 bytes of non-text content, which the viewer counts but does not list.
    for (int i = 0; i < 4096; ++i) binary += char(i * 37);
    WriteFile(q + "BIN.REQ", binary);  // counted only
    Request("BIG.REQ", "+1", "u", "Data=" + std::string(200 * 1024, 'x') + "\r\n");
    Request("odd name with spaces.req", "+2");                 // any name
    WriteFile(q + "KEYS.REQ", "[SMS]\r\nPhoneNumber=+3\r\n");  // no other keys
    // The explicit length of 38 keeps the bytes after the NUL (the NUL, CRLF, "SubmitUser=x" and
    // CRLF) in the file, so the reader meets text past the NUL.
    WriteFile(q + "NUL.REQ", std::string("[SMS]\r\nPhoneNumber=+4\0\r\nSubmitUser=x\r\n", 38));
    Window* w = Open(OutboundQueueViewer());
    // Five files are counted while four rows are listed: the binary file is the one left out.
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Outbound SMS Message Queue:  5 messages");
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 2));
    EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"+1", "+2", "+3", "+4"}));
    EXPECT_EQ(Column(w, 0)[1], "odd name with spaces.req");
    // The first three user cells are empty because those files have no user, or nothing readable,
    // after the phone number.
    EXPECT_EQ(Column(w, 1), (std::vector<std::string>{"u", "", "", ""}));  // the text ends at NUL
}

TEST_F(Viewers, ColumnClicksSortAndKeepTheSelectedRow) {
    Request("A.REQ", "+300", "carol", "[ErrorDetail]\r\nRetryCount=1\r\n");
    Request("B.REQ", "+100", "Alice");
    Request("C.REQ", "+200", "bob");
    Window* w = Open(OutboundQueueViewer());
    // The same request stays selected while the rows move under the sorts below.
    Select(w, "C.REQ");
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 2));  // Recipient ascending
    EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"+100", "+200", "+300"}));
    EXPECT_EQ(Selected(w), "C.REQ");
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 2));  // again: descending
    EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"+300", "+200", "+100"}));
    EXPECT_EQ(Selected(w), "C.REQ");
    bool ascending = true;
    // Reports the column that shows the sort mark and, through the pointer, its direction.
    EXPECT_EQ(SortIndicator(w, IDC_SMSQ_LIST, &ascending), 2);
    EXPECT_FALSE(ascending);
    // Letter case does not count: Alice, bob, carol.
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 1));
    EXPECT_EQ(Column(w, 1), (std::vector<std::string>{"Alice", "bob", "carol"}));
    // Status, then Recipient: Recipient starts ascending again.
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 4));
    // Queued sorts before Retry, so A.REQ, the only request with a RetryCount, is the third row.
    EXPECT_EQ(Column(w, 4)[2], "Retry -  1 attempt(s)");
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 2));
    EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"+100", "+200", "+300"}));
    host.PressEscape(w);

    // The sort is kept for the run: the next opening shows Recipient ascending.
    w = Open(OutboundQueueViewer());
    EXPECT_EQ(Column(w, 2), (std::vector<std::string>{"+100", "+200", "+300"}));
    EXPECT_EQ(SortIndicator(w, IDC_SMSQ_LIST), 2);
}

TEST_F(Viewers, MinuteRefreshFollowsTheQueueUnlessSeveralRowsAreSelected) {
    Request("A.REQ", "+1");
    Request("B.REQ", "+2");
    Window* w = Open(OutboundQueueViewer());
    Select(w, "B.REQ");
    Request("C.REQ", "+3");
    // The refresh fires at 60 seconds, so at 59 seconds the new C.REQ is not listed yet.
    host.Advance(59000);
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), 2);
    host.Advance(1000);
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), 3);
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Outbound SMS Message Queue:  3 messages");
    // The refresh keeps the selection on the same request, found by ID rather than by row.
    EXPECT_EQ(Selected(w), "B.REQ");

    // The selected request is sent meanwhile: nothing is selected, the list shows its top.
    unlink((q + "B.REQ").c_str());
    host.Advance(60000);
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), 2);
    EXPECT_EQ(Selected(w), "");

    // Two rows selected: the list stays as it is.
    ASSERT_TRUE(host.PickMany(w, IDC_SMSQ_LIST, {0, 1}));
    Request("D.REQ", "+4");
    host.Advance(60000);
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), 2);
    EXPECT_EQ(GetSelections(w, IDC_SMSQ_LIST).size(), 2u);
}

TEST_F(Viewers, ViewOpensTheRequestReadOnly) {
    Request("A.REQ", "+1", "alice");
    Window* w = Open(OutboundQueueViewer());
    ASSERT_TRUE(host.Pick(w, IDC_SMSQ_LIST, 0));
    bool shown = false;
    host.OnOpen(DIALOG_TEXTEDITOR, [&](Window* e) {
        shown = true;
        EXPECT_NE(GetText(e, IDC_EDITOR_TEXT).find("PhoneNumber=+1"), std::string::npos);
        EXPECT_FALSE(IsVisible(e, IDC_EDITOR_SAVE));
        host.PressEscape(e);
    });
    // Enter on the list opens the selected request in the text editor with its Save button hidden.
    ASSERT_TRUE(host.Key(w, IDC_SMSQ_LIST, UI_KEY_ENTER));
    EXPECT_TRUE(shown);
    // Sent by the gateway meanwhile: nothing opens, nothing is said.
    unlink((q + "A.REQ").c_str());
    // The double-clicked row's file is gone; the viewer neither opens the editor nor shows a
    // message.
    ASSERT_TRUE(host.DoubleClick(w, IDC_SMSQ_LIST, 0));
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(Viewers, DeleteManyRowsGatewayRemovalsAreNoErrors) {
    const int kFiles = 2500;
    for (int i = 0; i < kFiles; ++i) Request("R" + std::to_string(10000 + i) + ".REQ", "+1");
    Window* w = Open(OutboundQueueViewer());
    // Sorting by ID gives rows 0 to 2499 the files R10000 to R12499, so even rows are
    // even-numbered files.
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 0));  // by ID: R10000 first
    ASSERT_EQ(ItemCount(w, IDC_SMSQ_LIST), kFiles);
    std::vector<int> rows;
    for (int i = 0; i < kFiles; i += 2) rows.push_back(i);  // every even one
    ASSERT_TRUE(host.PickMany(w, IDC_SMSQ_LIST, rows));
    // The gateway sends some of them before the user answers.
    for (int i = 0; i < 100; i += 2) unlink((q + "R" + std::to_string(10000 + i) + ".REQ").c_str());

    // The first answer is No: nothing may be removed and the list must stay at 2500 rows.
    host.AnswerNext(IDNO);
    ASSERT_TRUE(host.Key(w, IDC_SMSQ_LIST, UI_KEY_DELETE));
    EXPECT_EQ(host.LastMessage().text, "Delete 1250 messages?");
    EXPECT_TRUE(Exists(q + "R10100.REQ"));
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), kFiles);

    host.AnswerNext(IDYES);
    ASSERT_TRUE(host.Click(w, IDC_SMSQ_DELETE));
    // Two boxes in all: the question answered No and the one answered Yes, with no error for the
    // fifty missing files.
    EXPECT_EQ(host.Messages().size(), 2u);  // the question only: no error for the sent ones
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), kFiles / 2);
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Outbound SMS Message Queue:  1250 messages");
    std::vector<std::string> ids = Column(w, 0);
    for (int i = 0; i < kFiles / 2; ++i)
        ASSERT_EQ(ids[size_t(i)], "R" + std::to_string(10001 + 2 * i) + ".REQ");
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(Exists(q + "R" + std::to_string(10000 + i) + ".REQ"), i % 2 == 1) << i;
    std::vector<std::string> progress = host.ProgressLines();
    ASSERT_FALSE(progress.empty());
    // The first progress line appears after 1000 of the 1250 selected rows.
    EXPECT_EQ(progress[0], "Deleted 1000 of 1250 messages");
    EXPECT_EQ(host.WaitDepth(), 0);

    // One row: the question in the singular.
    ASSERT_TRUE(host.Pick(w, IDC_SMSQ_LIST, 0));
    host.AnswerNext(IDYES);
    ASSERT_TRUE(host.Click(w, IDC_SMSQ_DELETE));
    EXPECT_EQ(host.LastMessage().text, "Delete Message?");
    // After the big delete, row 0 is R10001, the lowest odd file left.
    EXPECT_FALSE(Exists(q + "R10001.REQ"));
}

TEST_F(Viewers, DeleteInADirectoryThatCannotBeWrittenKeepsTheRowsAndSaysWhy) {
    Request("A.REQ", "+1");
    Request("B.REQ", "+2");
    Window* w = Open(OutboundQueueViewer());
    ASSERT_TRUE(host.PickMany(w, IDC_SMSQ_LIST, {0, 1}));
    host.AnswerNext(IDYES);
    {
        // The lock lasts only for the click, so the directory is writable again before the files
        // are checked.
        Unwritable lock(q);
        ASSERT_TRUE(host.Click(w, IDC_SMSQ_DELETE));
    }
    EXPECT_TRUE(Exists(q + "A.REQ"));
    EXPECT_EQ(ItemCount(w, IDC_SMSQ_LIST), 2);
    ShownMessage m = host.LastMessage();
    // Both rows fail, so the message starts with the count and lists each file with its reason,
    // shown with the error icon.
    EXPECT_EQ(m.text.find("2 messages could not be deleted:"), 0u) << m.text;
    EXPECT_NE(m.text.find("A.REQ: Operation not permitted"), std::string::npos) << m.text;
    EXPECT_EQ(m.flags & MB_ICONERROR, unsigned(MB_ICONERROR));
}

TEST_F(Viewers, QueueSubdirectoriesVanishingWhileTheViewerRefreshes) {
    std::atomic<bool> stop{false};
    // Creates, fills and removes subdirectories S0 to S6 in a loop while the viewer refreshes, so
    // entries can vanish mid-scan.
    std::thread gateway([&] {
        for (int round = 0; !stop; ++round) {
            std::string sub = q + "S" + std::to_string(round % 7);
            mkdir(sub.c_str(), 0755);
            WriteFile(sub + "/X.REQ", "[SMS]\r\nPhoneNumber=+9\r\n");
            std::system(("rm -rf '" + sub + "'").c_str());
        }
    });
    Request("A.REQ", "+1");
    Window* w = Open(OutboundQueueViewer());
    for (int i = 0; i < 20; ++i) {
        host.Advance(60000);
        int rows = ItemCount(w, IDC_SMSQ_LIST);
        // The top-level A.REQ is always there; any extra rows must come from the gateway thread's
        // +9 requests.
        EXPECT_GE(rows, 1);
        for (int r = 0; r < rows; ++r) {
            std::string phone = host.RowText(w, IDC_SMSQ_LIST, r, 2);
            EXPECT_TRUE(phone == "+1" || phone == "+9") << phone;
        }
    }
    stop = true;
    gateway.join();
    // Entries vanishing during a scan must not raise any message box.
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(Viewers, ReceivedSmsStatusesTextAndNewestFirst) {
    WriteFile(smsIn + "A.IN", "[SMS-IN]\r\nSender=+1\r\nPhoneNumber=+9\r\nData=hello\r\n");
    WriteFile(smsIn + "B.REC",
              "[SMS-IN]\r\nSender=+2\r\nPhoneNumber=+9\r\n"
              "binary=yes\r\ndcs=08\r\nData=004100420043\r\n");
    WriteFile(smsIn + "C.SMS", "[SMS-IN]\r\nSender=+3\r\nData=" + std::string(700, 'x') + "\r\n");
    Window* w = Open(ReceivedSmsViewer());
    EXPECT_EQ(GetTitle(w), "Received SMS Messages");
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Received SMS Messages:  3 messages");
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 0));
    // After sorting by ID the rows are A.IN, B.REC, C.SMS, and the status follows from each file's
    // extension.
    EXPECT_EQ(Column(w, 4), (std::vector<std::string>{"Queued", "Queued", "Received"}));
    EXPECT_EQ(Column(w, 5)[0], "hello");
    // The binary data with dcs=08 is shown as decoded text, not as its hex digits.
    EXPECT_EQ(Column(w, 5)[1], "ABC");
    // The 700-character message is cut to 499 characters in its cell.
    EXPECT_EQ(Column(w, 5)[2].size(), 499u);  // cells are cut
    // Receive Time starts descending: the first click sorts it ascending.
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 3));
    bool ascending = false;
    EXPECT_EQ(SortIndicator(w, IDC_SMSQ_LIST, &ascending), 3);
    EXPECT_TRUE(ascending);
    host.PressEscape(w);

    // The glob is outside the quotes, so the shell expands it and removes every file in the inbox.
    std::system(("rm -f '" + smsIn + "'*").c_str());
    w = Open(ReceivedSmsViewer());
    // An empty received list says None, where the outbound queue says Empty.
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Received SMS Messages:  None");
}

TEST_F(Viewers, DeletingAnMmsTakesItsObjectDirectory) {
    mkdir((mmsIn + "m1").c_str(), 0755);
    WriteFile(mmsIn + "m1/photo.jpg", "jpeg");
    WriteFile(mmsIn + "m1.HDR", "From: +123/TYPE=PLMN\r\nTo: +9\r\nSubject: hi\r\n");
    mkdir((mmsIn + "sub.d").c_str(), 0755);
    WriteFile(mmsIn + "sub.d/NOEXT", "From: +5\r\n");
    Window* w = Open(ReceivedMmsViewer());
    // A file in a subdirectory without an extension is not taken as an MMS header.
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Received MMS Messages:  1 message");  // NOEXT is none
    host.PressEscape(w);
    WriteFile(mmsIn + "sub.d/x.HDR", "From: +6\r\n");
    w = Open(ReceivedMmsViewer());
    EXPECT_EQ(GetText(w, IDC_SMSQ_TEXT), "Received MMS Messages:  2 messages");
    ASSERT_TRUE(host.ColumnClick(w, IDC_SMSQ_LIST, 0));
    EXPECT_EQ(Column(w, 1), (std::vector<std::string>{"+123", "+6"}));
    ASSERT_TRUE(host.PickMany(w, IDC_SMSQ_LIST, {0, 1}));
    host.AnswerNext(IDYES);
    ASSERT_TRUE(host.Click(w, IDC_SMSQ_DELETE));
    // Each header's object directory is its path without the extension, so sub.d/x.HDR maps to
    // sub.d/x even though that directory does not exist.
    EXPECT_EQ(g_trees, (std::vector<std::string>{mmsIn + "m1", mmsIn + "sub.d/x"}));
    EXPECT_FALSE(Exists(mmsIn + "m1"));
    EXPECT_TRUE(Exists(mmsIn + "sub.d/NOEXT"));  // the dot of "sub.d" is no extension
    // A header with an empty base name has no object directory, nor does a path whose last part
    // has no extension.
    EXPECT_EQ(MmsObjectDirectory(mmsIn + ".HDR"), "");
    EXPECT_EQ(MmsObjectDirectory(mmsIn + "a.b/c"), "");
}

TEST_F(Viewers, MmsDetailsListsObjectsAndOpensEachTheRightWay) {
    mkdir((mmsIn + "m1").c_str(), 0755);
    for (const char* f : {"photo.jpg", "notes", "notes.txt", "pres.smil", "tune.amr", "clip.3gp",
                          "card.vcf", "pic.svg"})
        WriteFile(mmsIn + "m1/" + f, "x");
    std::string header =
        "From: +123/TYPE=PLMN\r\nSubject: pictures\r\n"
        "X-VelmMMS-Content-Location: m1\\photo.jpg;image/jpeg;Name=photo\r\n"
        "x-velmmms-content-location:m1\\notes;text/plain\r\n"
        "X-VelmMMS-Content-Location: m1\\notes.txt;text/plain\r\n"
        "X-VelmMMS-Content-Location: m1\\pres.smil;application/smil\r\n"
        "X-VelmMMS-Content-Location: m1/tune.amr\r\n"
        "X-VelmMMS-Content-Location: m1\\clip.3gp;video/3gpp\r\n"
        "X-VelmMMS-Content-Location: m1\\card.vcf;text/x-vcard\r\n"
        "X-VelmMMS-Content-Location: m1\\pic.svg;image/svg+xml\r\n"
        "X-VelmMMS-Content-Location: ..\\..\\SMSGW.INI;image/jpeg\r\n"
        "X-VelmMMS-Content-Location: m1\\gone.jpg;image/jpeg\r\n";
    WriteFile(mmsIn + "m1.HDR", header);
    // Lets the media control accept files under the gateway directories, since it refuses files
    // outside the allowed directories.
    AllowGatewayDirectories();
    std::string path = mmsIn + "m1.HDR";
    Window* d = host.Open(MmsDetailsTemplate(), MmsDetailsProc, &path);
    opened.push_back(d);
    EXPECT_EQ(GetText(d, IDC_MMSVIEW_HEADER), header);
    // All ten Content-Location lines are listed, including the one leaving the inbox and the one
    // whose file is missing, and the lower-case header name is matched too.
    ASSERT_EQ(ItemCount(d, IDC_MMSVIEW_OBJECTS), 10);
    EXPECT_EQ(ItemText(d, IDC_MMSVIEW_OBJECTS, 0), "photo.jpg (image/jpeg)\tm1\\photo.jpg");
    // With no content type given, the item shows just the file name and path.
    EXPECT_EQ(ItemText(d, IDC_MMSVIEW_OBJECTS, 4), "tune.amr\tm1/tune.amr");
    EXPECT_EQ(GetSelection(d, IDC_MMSVIEW_OBJECTS), 0);

    struct Case {
        int index;
        const char* opens;  // dialog resource, "download", or "message"
        const char* media;  // file the media viewer shows
    } cases[] = {
        {0, "DIALOG_MEDIAVIEW", "m1/photo.jpg"},
        {1, DIALOG_TEXTEDITOR, nullptr},
        {2, DIALOG_TEXTEDITOR, nullptr},
        {3, DIALOG_TEXTEDITOR, nullptr},
        {4, "DIALOG_MEDIAVIEW", "m1/tune.amr"},
        {5, "DIALOG_MEDIAVIEW", "m1/clip.3gp"},
        {6, DIALOG_TEXTEDITOR, nullptr},
        {7, "download", nullptr},
        {8, "message", nullptr},
        {9, "message", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Messages are cleared and the document count is noted, so each case is checked on its own
        // effects.
        host.ClearMessages();
        size_t docs = host.OpenedDocuments().size();
        std::string openedName;
        // Prefix test: only the dialog cases install an open handler.
        if (std::string(c.opens).rfind("DIALOG_", 0) == 0)
            host.OnOpen(c.opens, [&](Window* v) {
                openedName = ResourceName(v);
                if (c.media) EXPECT_EQ(MediaFile(v, IDC_MEDIAVIEW_MEDIA), mmsIn + c.media);
                host.PressEscape(v);
            });
        ASSERT_TRUE(host.Pick(d, IDC_MMSVIEW_OBJECTS, c.index));
        ASSERT_TRUE(host.Click(d, IDC_MMSVIEW_VIEW));
        if (std::string(c.opens) == "download") {
            ASSERT_EQ(host.OpenedDocuments().size(), docs + 1);
            // The SVG object is handed out as a download because the media control refuses
            // image/svg+xml.
            EXPECT_EQ(host.OpenedDocuments().back(), "download:" + mmsIn + "m1/pic.svg");
        } else if (std::string(c.opens) == "message") {
            EXPECT_EQ(host.Messages().size(), 1u);
        } else {
            EXPECT_EQ(openedName, c.opens);
            EXPECT_TRUE(host.Messages().empty());
        }
    }
    ASSERT_TRUE(host.Click(d, IDOK));
    // OK ends the details dialog with result 1.
    EXPECT_EQ(host.Result(d), 1);
}

TEST(MediaControl, OnlyAllowedFilesAndMediaTypes) {
    TempDir dir;
    TestHost host;
    // Only files under the temporary directory may be shown or downloaded.
    SetAllowedDirectories({dir.path});
    WriteFile(dir / "a.jpg", "x");
    static const DialogTemplate kT = {"DIALOG_T", "T", {{Media(5, 10, 5)}}};
    Window* w = host.Open(kT, [](Window*, const Event&) -> intptr_t { return 0; });
    EXPECT_TRUE(SetMediaFile(w, 5, dir / "a.jpg", "image/jpeg"));
    EXPECT_EQ(MediaFile(w, 5), dir / "a.jpg");
    // Refused because text/html is not an accepted media type, even though the file is allowed.
    EXPECT_FALSE(SetMediaFile(w, 5, dir / "a.jpg", "text/html"));
    EXPECT_FALSE(SetMediaFile(w, 5, dir / "a.jpg", "image/svg+xml"));
    EXPECT_FALSE(SetMediaFile(w, 5, "/etc/passwd", "image/jpeg"));
    EXPECT_FALSE(SetMediaFile(w, 5, dir.path, "image/jpeg"));  // a directory
    // After the refused calls the control shows no file, not the JPEG set earlier.
    EXPECT_EQ(MediaFile(w, 5), "");
    // A download is refused outside the allowed directories and allowed for a file inside them.
    EXPECT_FALSE(DownloadFile("/etc/passwd"));
    EXPECT_TRUE(DownloadFile(dir / "a.jpg"));
    host.PressEscape(w);
}

}  // namespace
