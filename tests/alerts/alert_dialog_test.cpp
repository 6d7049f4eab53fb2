// DIALOG_ALERT on the test host: the fields as loaded, the enabling rules, the checks of OK and
// of "Send Test E-Mail Message", the keys written (only those whose value changed), the MMSC
// form of the test mail, and a test mail through a real SMTP server with its live dialogue.
#include "alerts/alert_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ini.h"
#include "tests/connections/fixture.h"
#include "tests/peers/peer_process.h"
#include "ui/testhost.h"

namespace {

// The cache is dropped before every read so the value comes from the file as the dialog last left
// it, and the default "<missing>" tells an absent key apart from one stored empty.
std::string Key(const GatewayDir& dir, const char* key) {
    ini::DropCache();
    return ini::ReadString(dir.smsgw, "SMSGW", key, "<missing>");
}

// Each test gets a fresh TestHost and an environment whose MMSC callback reads the static mmscUp,
// so a test switches the MMSC between down and up just by assigning that flag.
struct AlertDialogTest : ::testing::Test {
    void SetUp() override {
        AlertDialogEnv env;
        env.timeouts = {1000, 4000, 1000};
        env.heloName = "velmsms.test";
        // The lambda captures nothing, so it can reach mmscUp only as a static member; it reads
        // the flag at each call, which is why resetting the flag after SetAlertDialogEnv still
        // takes effect.
        env.mmscRunning = [] { return mmscUp; };
        SetAlertDialogEnv(env);
        mmscUp = false;
    }
    void TearDown() override {
        // Dialogs a test left open are closed, newest first, so that their state is freed.
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            if (!host.Ended(*it)) host.PressEscape(*it);
        // front() is evaluated only when the assertion fails, that is when the list is not empty,
        // because gtest builds the streamed message only on failure.
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
        // A default environment is put back so that nothing after this test calls into this
        // fixture's callback or uses its HELO name.
        SetAlertDialogEnv(AlertDialogEnv());
    }
    Window* Open() {
        opened.push_back(host.Open(AlertDialogTemplate(), AlertDialogProc));
        return opened.back();
    }
    std::vector<Window*> opened;
    static bool mmscUp;
    TestHost host;
};
bool AlertDialogTest::mmscUp = false;

// These are the controls that depend only on the alerts-enabled box. The threshold field and its
// label are left out because they also depend on the queue box, so the tests check them
// separately.
const int kAlertFields[] = {
    IDC_ALERT_TO,    IDC_ALERT_FROM, IDC_ALERT_SERVER,   IDC_ALERT_PORT,      IDC_ALERT_SSL,
    IDC_ALERT_USER,  IDC_ALERT_PASS, IDC_ALERT_INFO,     IDC_ALERT_WARNING,   IDC_ALERT_ERROR,
    IDC_ALERT_QUEUE, IDC_ALERT_TEST, IDC_ALERT_TO_LABEL, IDC_ALERT_PASS_LABEL};

// An empty section still shows port 25 and has the information, warning and error kinds checked.
// Only the queue kind starts unchecked, and with alerts off every dependent control is disabled
// while OK and Cancel stay usable.
TEST_F(AlertDialogTest, EmptyConfigurationOpensWithDefaultsAndEverythingOff) {
    GatewayDir dir("[SMSGW]\n");
    Window* w = Open();
    EXPECT_EQ(GetTitle(w), "E-Mail System Alerts");
    EXPECT_FALSE(IsChecked(w, IDC_ALERT_ENABLE));
    EXPECT_EQ(GetText(w, IDC_ALERT_PORT), "25");
    for (int id : {IDC_ALERT_INFO, IDC_ALERT_WARNING, IDC_ALERT_ERROR})
        EXPECT_TRUE(IsChecked(w, id)) << id;
    EXPECT_FALSE(IsChecked(w, IDC_ALERT_QUEUE));
    for (int id : kAlertFields) EXPECT_FALSE(IsEnabled(w, id)) << id;
    EXPECT_FALSE(IsEnabled(w, IDC_ALERT_THRESHOLD));
    EXPECT_TRUE(IsEnabled(w, IDOK));
    EXPECT_TRUE(IsEnabled(w, IDCANCEL));
}

// Stored values are read leniently: "yes" checks SSL, "No" and "0" both uncheck their kind, and
// the absent warning key leaves that kind checked. The stored recipients and queue size open the
// dialog with alerts and the queue alert on.
TEST_F(AlertDialogTest, StoredSettingsFillTheFields) {
    GatewayDir dir(
        "[SMSGW]\nAlertEMailRecip=a@x.test, b@x.test\nAlertEMailSender=gw@x.test\n"
        "AlertEMailSMTPServer=mail.x.test\nAlertEMailSMTPPort=587\nAlertEMailSMTPUseSSL=yes\n"
        "AlertEMailSMTPUser=ops\nAlertEMailSMTPPass=pw\nAlertEMailSendInfo=No\n"
        "AlertEMailSendError=0\nAlertEMailQueueSize=250\n");
    Window* w = Open();
    EXPECT_TRUE(IsChecked(w, IDC_ALERT_ENABLE));
    EXPECT_EQ(GetText(w, IDC_ALERT_TO), "a@x.test, b@x.test");
    EXPECT_EQ(GetText(w, IDC_ALERT_FROM), "gw@x.test");
    EXPECT_EQ(GetText(w, IDC_ALERT_SERVER), "mail.x.test");
    EXPECT_EQ(GetText(w, IDC_ALERT_PORT), "587");
    EXPECT_TRUE(IsChecked(w, IDC_ALERT_SSL));
    EXPECT_EQ(GetText(w, IDC_ALERT_USER), "ops");
    EXPECT_EQ(GetText(w, IDC_ALERT_PASS), "pw");
    EXPECT_FALSE(IsChecked(w, IDC_ALERT_INFO));
    EXPECT_TRUE(IsChecked(w, IDC_ALERT_WARNING));
    EXPECT_FALSE(IsChecked(w, IDC_ALERT_ERROR));
    EXPECT_TRUE(IsChecked(w, IDC_ALERT_QUEUE));
    EXPECT_EQ(GetText(w, IDC_ALERT_THRESHOLD), "250");
    for (int id : kAlertFields) EXPECT_TRUE(IsEnabled(w, id)) << id;
    EXPECT_TRUE(IsEnabled(w, IDC_ALERT_THRESHOLD));
    EXPECT_TRUE(IsEnabled(w, IDC_ALERT_THRESHOLD_LABEL));
}

TEST_F(AlertDialogTest, EnablingRules) {
    // Every case starts from a file with warnings off, so the warning column shows that turning
    // the queue alert on also checks warnings. Unchecking the queue or turning alerts off
    // afterwards leaves warnings checked.
    struct Case {
        const char* name;
        std::vector<int> clicks;  // from all off, warnings unchecked first
        bool threshold;           // threshold label and field enabled
        bool warning;             // "Enable Warning Alerts" checked after
        bool fields;              // the other alert fields enabled
    } cases[] = {
        {"alerts on", {IDC_ALERT_ENABLE}, false, false, true},
        {"alerts and queue on", {IDC_ALERT_ENABLE, IDC_ALERT_QUEUE}, true, true, true},
        {"queue on, then alerts off",
         {IDC_ALERT_ENABLE, IDC_ALERT_QUEUE, IDC_ALERT_ENABLE},
         false,
         true,
         false},
        {"queue on and off",
         {IDC_ALERT_ENABLE, IDC_ALERT_QUEUE, IDC_ALERT_QUEUE},
         false,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir("[SMSGW]\nAlertEMailSendWarning=No\n");
        Window* w = Open();
        // An ASSERT inside the loop ends the whole test at the first click the host refuses, so
        // the remaining cases are skipped.
        for (int id : c.clicks) ASSERT_TRUE(host.Click(w, id));
        EXPECT_EQ(IsEnabled(w, IDC_ALERT_THRESHOLD), c.threshold);
        EXPECT_EQ(IsEnabled(w, IDC_ALERT_THRESHOLD_LABEL), c.threshold);
        EXPECT_EQ(IsChecked(w, IDC_ALERT_WARNING), c.warning);
        for (int id : kAlertFields) EXPECT_EQ(IsEnabled(w, id), c.fields) << id;
    }
}

TEST_F(AlertDialogTest, WarningsStayOnWhileTheQueueAlertIsOn) {
    // The stored queue size opens the dialog with the queue alert on, and that is what locks the
    // warning box.
    GatewayDir dir("[SMSGW]\nAlertEMailRecip=a@x.test\nAlertEMailQueueSize=10\n");
    Window* w = Open();
    ASSERT_TRUE(host.Click(w, IDC_ALERT_WARNING));
    EXPECT_EQ(host.LastMessage().text,
              "Warning alerts must be enabled to support queue size alerts");
    // Masking with 0xF0 keeps only the icon bits of the message-box flags, so button or modality
    // bits set alongside them do not affect the comparison.
    EXPECT_EQ(host.LastMessage().flags & 0xF0, static_cast<unsigned>(MB_ICONWARNING));
    EXPECT_TRUE(IsChecked(w, IDC_ALERT_WARNING));
    // Without the queue alert the box is free.
    ASSERT_TRUE(host.Click(w, IDC_ALERT_QUEUE));
    host.ClearMessages();
    ASSERT_TRUE(host.Click(w, IDC_ALERT_WARNING));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_FALSE(IsChecked(w, IDC_ALERT_WARNING));
}

// Each refusal leaves the dialog open, shows an error box for the first bad field, moves focus
// there and leaves the file byte for byte as it was. An address without "@" gets the same "Field
// is required" as an empty one, and only the bad entry of a list is quoted.
TEST_F(AlertDialogTest, OkRefusesBadFieldsAndKeepsTheFileAsItWas) {
    struct Case {
        const char* to;
        const char* from;
        const char* server;
        const char* port;
        const char* message;
        int focus;
        // This default gives every case except the last a valid threshold, so only the last case
        // fails on it; 4294967296 is one more than the largest 32-bit unsigned value.
        const char* threshold = "5";
    } cases[] = {
        {"ops", "gw@x.test", "", "25", "Field is required", IDC_ALERT_TO},
        {"", "gw@x.test", "", "25", "Field is required", IDC_ALERT_TO},
        {"ops@x.test", "gw", "", "25", "Field is required", IDC_ALERT_FROM},
        {"ops@x.test", "", "", "25", "Field is required", IDC_ALERT_FROM},
        {"ops@x.test, other", "gw@x.test", "", "25", "Invalid e-mail address:  other",
         IDC_ALERT_TO},
        {"ops@x.test\r\nBcc: evil@x.test", "gw@x.test", "", "25",
         "Invalid e-mail address:  ops@x.test\r\nBcc: evil@x.test (it contains a line break)",
         IDC_ALERT_TO},
        {"ops@x.test", "g w@x.test", "", "25",
         "Invalid e-mail address:  g w@x.test (it contains a blank)", IDC_ALERT_FROM},
        {"ops@x.test", "gw@x.test", "mail.x.test", "70000", "Invalid Port Number", IDC_ALERT_PORT},
        {"ops@x.test", "gw@x.test", "mail.x.test", "2a", "Invalid Port Number", IDC_ALERT_PORT},
        {"ops@x.test", "gw@x.test", "mail x.test", "25", "Invalid SMTP server address",
         IDC_ALERT_SERVER},
        {"ops@x.test", "gw@x.test", "", "25",
         "Queue Size Alert Threshold must be a number from 0 to 4294967295", IDC_ALERT_THRESHOLD,
         "4294967296"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The stored queue size turns the queue alert on, so the threshold field is live and its
        // typed value is checked. Without stored recipients the dialog opens with alerts off.
        GatewayDir dir("[SMSGW]\nAlertEMailSender=old@x.test\nAlertEMailQueueSize=5\n");
        std::string before = dir.Read("SMSGW.INI");
        Window* w = Open();
        // Alerts must be switched on first, because the dialog opened with them off and its fields
        // disabled.
        ASSERT_TRUE(host.Click(w, IDC_ALERT_ENABLE));
        host.Type(w, IDC_ALERT_THRESHOLD, c.threshold);
        host.Type(w, IDC_ALERT_TO, c.to);
        host.Type(w, IDC_ALERT_FROM, c.from);
        host.Type(w, IDC_ALERT_SERVER, c.server);
        host.Type(w, IDC_ALERT_PORT, c.port);
        ASSERT_TRUE(host.Click(w, IDOK));
        EXPECT_FALSE(host.Ended(w));
        EXPECT_EQ(host.LastMessage().text, c.message);
        EXPECT_EQ(host.LastMessage().flags & 0xF0, static_cast<unsigned>(MB_ICONERROR));
        EXPECT_EQ(GetFocus(w), c.focus);
        EXPECT_EQ(dir.Read("SMSGW.INI"), before);
    }
}

TEST_F(AlertDialogTest, OkWritesTheKeysOfTheTable) {
    const char* full =
        "[SMSGW]\nAlertEMailRecip=a@x.test\nAlertEMailSender=gw@x.test\n"
        "AlertEMailSMTPServer=mail.x.test\nAlertEMailSMTPPort=587\nAlertEMailQueueSize=10\n";
    struct Step {
        int id;
        const char* text;  // null: click
    };
    // Each case edits a dialog opened on its own file, presses OK and checks only the keys it
    // lists. For example, an empty port or 0 is stored as 25, "00465" is stored as 465, and an
    // empty server removes both the server and the port keys.
    struct Case {
        const char* name;
        const char* ini;
        std::vector<Step> steps;
        std::vector<std::pair<const char*, const char*>> keys;
    } cases[] = {
        {"alerts off removes only the recipients",
         full,
         {{IDC_ALERT_ENABLE, nullptr}},
         {{"AlertEMailRecip", "<missing>"},
          {"AlertEMailSender", "gw@x.test"},
          {"AlertEMailSMTPServer", "mail.x.test"},
          {"AlertEMailSMTPPort", "587"}}},
        {"an empty port is 25 with a server",
         full,
         {{IDC_ALERT_PORT, ""}},
         {{"AlertEMailSMTPPort", "25"}}},
        {"a port of 0 is 25", full, {{IDC_ALERT_PORT, "0"}}, {{"AlertEMailSMTPPort", "25"}}},
        {"leading zeros are the number",
         full,
         {{IDC_ALERT_PORT, "00465"}},
         {{"AlertEMailSMTPPort", "465"}}},
        {"no server, no port",
         full,
         {{IDC_ALERT_SERVER, ""}},
         {{"AlertEMailSMTPServer", "<missing>"}, {"AlertEMailSMTPPort", "<missing>"}}},
        {"threshold 0 removes the key",
         full,
         {{IDC_ALERT_THRESHOLD, "0"}},
         {{"AlertEMailQueueSize", "<missing>"}}},
        {"queue alert off removes the key",
         full,
         {{IDC_ALERT_QUEUE, nullptr}},
         {{"AlertEMailQueueSize", "<missing>"}}},
        {"kinds of alerts: off is No",
         full,
         {{IDC_ALERT_INFO, nullptr}, {IDC_ALERT_ERROR, nullptr}},
         {{"AlertEMailSendInfo", "No"},
          {"AlertEMailSendError", "No"},
          {"AlertEMailSendWarning", "<missing>"}}},
        {"kinds of alerts: on again removes No",
         "[SMSGW]\nAlertEMailSendInfo=No\n",
         {{IDC_ALERT_ENABLE, nullptr}, {IDC_ALERT_INFO, nullptr}, {IDC_ALERT_ENABLE, nullptr}},
         {{"AlertEMailSendInfo", "<missing>"}}},
        {"a new setup",
         "[SMSGW]\n",
         {{IDC_ALERT_ENABLE, nullptr},
          {IDC_ALERT_TO, " a@x.test,b@x.test "},
          {IDC_ALERT_FROM, "gw@x.test"},
          {IDC_ALERT_SERVER, "mail.x.test"},
          {IDC_ALERT_SSL, nullptr},
          {IDC_ALERT_USER, "ops"},
          {IDC_ALERT_PASS, "p@ss word"},
          {IDC_ALERT_QUEUE, nullptr},
          {IDC_ALERT_THRESHOLD, "500"}},
         {{"AlertEMailRecip", "a@x.test,b@x.test"},
          {"AlertEMailSender", "gw@x.test"},
          {"AlertEMailSMTPServer", "mail.x.test"},
          {"AlertEMailSMTPPort", "25"},
          {"AlertEMailSMTPUseSSL", "Yes"},
          {"AlertEMailSMTPUser", "ops"},
          {"AlertEMailSMTPPass", "p@ss word"},
          {"AlertEMailQueueSize", "500"},
          {"AlertEMailSendWarning", "<missing>"}}},
    };
    // Turning a kind back on removes its "No" key even when alerts end up off, as the three-click
    // case shows. In a new setup the recipients lose only their outer blanks, SSL is written as
    // "Yes", and the default-on warning kind writes no key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir(c.ini);
        Window* w = Open();
        for (const Step& s : c.steps)
            ASSERT_TRUE(s.text ? host.Type(w, s.id, s.text) : host.Click(w, s.id));
        ASSERT_TRUE(host.Click(w, IDOK));
        ASSERT_TRUE(host.Ended(w)) << host.LastMessage().text;
        // A dialog closed by OK reports 1; the Cancel block further down expects 0.
        EXPECT_EQ(host.Result(w), 1);
        for (const auto& [key, value] : c.keys) EXPECT_EQ(Key(dir, key), value) << key;
    }
}

TEST_F(AlertDialogTest, OnlyChangedKeysAreWritten) {
    // Stored in forms the dialog would not write itself: opening and OK change nothing.
    const char* ini =
        "[SMSGW]\r\nAlertEMailRecip=a@x.test\r\nAlertEMailSender=gw@x.test\r\n"
        "AlertEMailSMTPServer=mail.x.test\r\nAlertEMailSMTPPort=0025\r\n"
        "AlertEMailSendInfo=yes\r\nAlertEMailSMTPUseSSL=1\r\nAlertEMailQueueSize=010\r\n";
    {
        GatewayDir dir(ini);
        Window* w = Open();
        ASSERT_TRUE(host.Click(w, IDOK));
        ASSERT_TRUE(host.Ended(w));
        // Byte equality proves that no key was rewritten: the CRLF line ends and the stored forms
        // "0025", "yes", "1" and "010" all survive an OK that changed nothing.
        EXPECT_EQ(dir.Read("SMSGW.INI"), ini);
    }
    // Another console changes the server while this dialog is open; the sender edited here
    // does not put the old server back.
    {
        GatewayDir dir(ini);
        Window* w = Open();
        // The server is changed underneath the open dialog, which still holds the value it loaded.
        // Only the edited sender differs from what was loaded, so only the sender is written.
        ASSERT_TRUE(ini::WriteString(dir.smsgw, "SMSGW", "AlertEMailSMTPServer", "other.x.test"));
        ASSERT_TRUE(host.Type(w, IDC_ALERT_FROM, "new@x.test"));
        ASSERT_TRUE(host.Click(w, IDOK));
        ASSERT_TRUE(host.Ended(w));
        EXPECT_EQ(Key(dir, "AlertEMailSMTPServer"), "other.x.test");
        EXPECT_EQ(Key(dir, "AlertEMailSender"), "new@x.test");
        // The port keeps its stored form because it was not edited.
        EXPECT_EQ(Key(dir, "AlertEMailSMTPPort"), "0025");
    }
    // Cancel writes nothing.
    {
        GatewayDir dir(ini);
        Window* w = Open();
        ASSERT_TRUE(host.Type(w, IDC_ALERT_FROM, "new@x.test"));
        ASSERT_TRUE(host.Click(w, IDCANCEL));
        EXPECT_EQ(host.Result(w), 0);
        EXPECT_EQ(dir.Read("SMSGW.INI"), ini);
    }
}

TEST_F(AlertDialogTest, AWriteProtectedFileIsReportedAndTheDialogStaysOpen) {
    GatewayDir dir("[SMSGW]\nAlertEMailRecip=a@x.test\n");
    // Mode 0444 takes write permission away from the owner too, so the dialog's write of the
    // changed sender is expected to fail.
    chmod(dir.smsgw.c_str(), 0444);
    Window* w = Open();
    ASSERT_TRUE(host.Type(w, IDC_ALERT_FROM, "gw@x.test"));
    ASSERT_TRUE(host.Click(w, IDOK));
    EXPECT_FALSE(host.Ended(w));
    EXPECT_NE(host.LastMessage().text.find("SMSGW.INI"), std::string::npos);
    EXPECT_EQ(dir.Read("SMSGW.INI"), "[SMSGW]\nAlertEMailRecip=a@x.test\n");
}

// The first click toggles alerts, so this helper only suits a dialog that opened with alerts off.
// Its clicks and typing are not asserted, and it returns the same window so the call can wrap
// Open().
Window* FilledForTest(TestHost& host, Window* w, const std::string& server, int port) {
    host.Click(w, IDC_ALERT_ENABLE);
    host.Type(w, IDC_ALERT_TO, "a@x.test, b@x.test");
    host.Type(w, IDC_ALERT_FROM, "gw@x.test");
    host.Type(w, IDC_ALERT_SERVER, server);
    host.Type(w, IDC_ALERT_PORT, std::to_string(port));
    return w;
}

TEST_F(AlertDialogTest, MmscFormWritesOneFilePerRecipient) {
    GatewayDir dir("[SMSGW]\n");
    // With the server left empty, the test mail goes by the MMSC route.
    Window* w = FilledForTest(host, Open(), "", 25);
    // The MMSC service is not running: nothing is written.
    ASSERT_TRUE(host.Click(w, IDC_ALERT_TEST));
    EXPECT_EQ(host.LastMessage().text,
              "If an SMTP Server is not defined, e-mail alerts can only be sent when the MMSC "
              "Service is active");
    struct stat st;
    // stat failing shows that the MMSCOUT folder was not even created.
    EXPECT_NE(stat((dir.path + "MMSCOUT").c_str(), &st), 0);

    mmscUp = true;
    host.ClearMessages();
    ASSERT_TRUE(host.Click(w, IDC_ALERT_TEST));
    ASSERT_EQ(host.Messages().size(), 2u);
    for (const ShownMessage& m : host.Messages()) EXPECT_EQ(m.text, "Message queued for sending");
    std::string first = dir.Read("MMSCOUT/ALERTTEST1.RFC");
    std::string second = dir.Read("MMSCOUT/ALERTTEST2.RFC");
    // An rfind at position 0 is a prefix test. The Date value depends on the clock, so only the
    // headers before it are compared exactly.
    EXPECT_EQ(first.rfind("To: a@x.test\r\nX-MMSC-RCPT-TO: a@x.test\r\nDate: ", 0), 0u) << first;
    EXPECT_EQ(second.rfind("To: b@x.test\r\nX-MMSC-RCPT-TO: b@x.test\r\nDate: ", 0), 0u) << second;
    EXPECT_NE(first.find("\r\nFrom: gw@x.test\r\nX-Mailer: Velm SMS/MMS Gateway v2015.10.21\r\n"
                         "Subject:  VelmSMS Alert - Information\r\n\r\n"
                         "This is a test alert message\r\n"),
              std::string::npos);
    // The test never saves the settings.
    EXPECT_EQ(dir.Read("SMSGW.INI"), "[SMSGW]\n");

    // A folder that cannot be written: the file's path, titled as such.
    GatewayDir blocked("[SMSGW]\n");
    // A plain file named MMSCOUT takes the folder's place. The expected path below shows that the
    // dialog now writes under the newest GatewayDir.
    blocked.Write("MMSCOUT", "a file where the folder should be");
    host.ClearMessages();
    ASSERT_TRUE(host.Click(w, IDC_ALERT_TEST));
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().caption, "Unable to create file");
    EXPECT_EQ(host.LastMessage().text.rfind(blocked.path + "MMSCOUT/ALERTTEST", 0), 0u);
}

TEST_F(AlertDialogTest, SendTestShowsTheDialogueAndTheMailArrives) {
    GatewayDir dir("[SMSGW]\n");
    PeerProcess peer;
    // The peer is a local SMTP server script that accepts only the credentials passed after
    // --auth; its reports are read through WaitForLine.
    ASSERT_TRUE(StartPeer(
        &peer, {"node", SourceDir() + "/tests/peers/smtp_server.js", "--auth", "ops", "s3cret"},
        true));
    Window* w = FilledForTest(host, Open(), "127.0.0.1", peer.port);
    host.Type(w, IDC_ALERT_USER, "ops");
    host.Type(w, IDC_ALERT_PASS, "s3cret");
    ASSERT_TRUE(host.Click(w, IDC_ALERT_TEST));
    EXPECT_EQ(host.LastMessage().text, "Message submitted");
    EXPECT_EQ(host.LastMessage().flags & 0xF0, static_cast<unsigned>(MB_ICONINFORMATION));
    // The host's wait depth must be back at 0 once the send returns.
    EXPECT_EQ(host.WaitDepth(), 0);
    // Progress lines record the client's side of the dialogue with a "C: " prefix, including
    // message data lines such as the Subject header. The EHLO name is the one SetUp installed.
    std::vector<std::string> lines = host.ProgressLines();
    auto has = [&](const std::string& l) {
        for (const std::string& x : lines)
            if (x == l) return true;
        return false;
    };
    EXPECT_TRUE(has("C: EHLO velmsms.test"));
    EXPECT_TRUE(has("C: AUTH LOGIN"));
    // The login exchange is shown masked, and the loop below checks that no progress line holds
    // the password in clear.
    EXPECT_TRUE(has("C: ********"));
    EXPECT_TRUE(has("C: RCPT TO:<b@x.test>"));
    EXPECT_TRUE(has("C: Subject:  VelmSMS Alert - Information"));
    for (const std::string& l : lines) EXPECT_EQ(l.find("s3cret"), std::string::npos);
    std::string mail;
    // A single MAIL report listing both recipients shows that one transaction carried the whole
    // list; WaitForLine allows up to 5000 ms for it.
    ASSERT_TRUE(WaitForLine(&peer, "MAIL from=<gw@x.test> to=<a@x.test>,<b@x.test>", 5000, &mail));
    EXPECT_NE(mail.find("user=ops"), std::string::npos);
    EXPECT_FALSE(host.Ended(w));
    // Sending a test mail neither closes the dialog nor saves the settings.
    EXPECT_EQ(dir.Read("SMSGW.INI"), "[SMSGW]\n");

    // A server that is not there.
    int closed = FreePort();
    host.Type(w, IDC_ALERT_PORT, std::to_string(closed));
    ASSERT_TRUE(host.Click(w, IDC_ALERT_TEST));
    EXPECT_EQ(host.LastMessage().text.rfind(
                  "Unable to connect to SMTP server 127.0.0.1:" + std::to_string(closed), 0),
              0u);
    EXPECT_EQ(host.LastMessage().flags & 0xF0, static_cast<unsigned>(MB_ICONERROR));
    StopPeer(&peer);
}

}  // namespace
