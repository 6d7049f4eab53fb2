// The test message dialog on the test host: its routes, the request it writes, the states it
// shows from files written the way the gateway writes them, withdrawing, and the outcome log
// reader on awkward logs.
#include "queues/testmsg_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "config/connections.h"
#include "config/directories.h"
#include "config/settings.h"
#include "queues/outcome_log.h"
#include "tests/config/temp_dir.h"
#include "tests/queues/unwritable.h"
#include "ui/testhost.h"

namespace {

// Shared state behind the service callbacks installed in TestMessageEnv. SetUp resets it, so every
// test starts with the gateway and the MMSC installed and active, no installs and no events.
struct Services {
    bool installed = true;
    bool active = true;
    bool mmscInstalled = true;
    bool mmscActive = true;
    // When set, InstallAll marks the gateway active and the MMSC installed, acting like an enable
    // that worked.
    bool activateOnInstall = false;
    int installs = 0;
    std::vector<std::string> events;  // "SMSOut:route"
    // Tick returns this value unchanged, so the dialog sees the same tick count on every run.
    uint64_t tick = 0x12345;
};
Services g_svc;

bool GwInstalled() {
    return g_svc.installed;
}
bool GwActive() {
    return g_svc.active;
}
bool MmscInstalled() {
    return g_svc.mmscInstalled;
}
bool MmscActive() {
    return g_svc.mmscActive;
}
// Ignores its argument, counts each call and always reports success.
bool InstallAll(int) {
    ++g_svc.installs;
    if (g_svc.activateOnInstall) g_svc.active = g_svc.mmscInstalled = true;
    return true;
}
// Records each event as "iface:name" so tests can compare the exact sequence, and always returns
// 1.
int Event(const char* iface, const char* name) {
    g_svc.events.push_back(std::string(iface) + ":" + name);
    return 1;
}
uint64_t Tick() {
    return g_svc.tick;
}

// Formats the current local date with a strftime pattern to build the daily log names the dialog
// reads, such as "SMSOUT-%Y%m%d.LOG".
std::string Today(const char* fmt) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

// lstat counts any entry at the path as present, including a directory or a dangling symbolic
// link.
bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class TestMessage : public ::testing::Test {
protected:
    TempDir dir;
    std::string q;
    TestHost host;
    TestMessageEnv env;
    void SetUp() override {
        setenv("VELMSMS_DATA_DIR", dir.path.c_str(), 1);
        // Clearing these keeps private or log directory settings inherited from the caller's
        // environment out of the tests.
        unsetenv("VELMSMS_PRIVATE_DIR");
        unsetenv("VELMSMS_LOG_DIR");
        SetConfigurationPaths(dir / "SMSGW.INI", dir / "MMSC.INI");
        WriteFile(dir / "SMSGW.INI", "[SMSGW]\r\n");
        WriteFile(dir / "MMSC.INI", "[MMSC]\r\n");
        // Read only after the configuration paths and files are in place.
        q = GetQueueDirectory();
        g_svc = Services();
        // Pending test state lives outside any dialog and survives closing one, as the reopen test
        // shows, so it must be cleared between tests.
        PendingTestMessages() = PendingTests();
        // Kept as a member so a test can change one field, such as editAccount or mmsTemplate, and
        // call SetTestMessageEnv again.
        env = TestMessageEnv();
        env.gatewayInstalled = GwInstalled;
        env.gatewayActive = GwActive;
        env.mmscInstalled = MmscInstalled;
        env.mmscActive = MmscActive;
        env.installAllServices = InstallAll;
        env.setEvent = Event;
        env.tickCount = Tick;
        SetTestMessageEnv(env);
    }
    std::vector<Window*> opened;
    void TearDown() override {
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            if (!host.Ended(*it)) host.PressEscape(*it);
        SetTestMessageEnv(TestMessageEnv());
    }
    // The route name reaches the dialog through a pointer to a static string, which stays valid
    // after Open returns. Each call replaces its contents.
    Window* Open(const std::string& name) {
        static std::string keep;
        keep = name;
        Window* w = host.Open(TestMessageTemplate(), TestMessageProc, &keep);
        opened.push_back(w);
        return w;
    }
    // The queue file name the dialog is expected to use for its first SMS request.
    std::string Request() { return q + "TEST2345.REQ"; }
    std::string SmsLog() { return DataDirectory() + Today("SMSOUT-%Y%m%d.LOG"); }
    // Creates VASPOUT/<route>/VASP.INI under the VASP configuration directory with the given
    // protocol and server. mkdir failures are ignored, so an existing directory is reused.
    void WriteVasp(const std::string& route, const std::string& protocol,
                   const std::string& server) {
        std::string d = GetVaspConfigDirectory() + "VASPOUT/";
        mkdir(d.c_str(), 0755);
        mkdir((d + route).c_str(), 0755);
        WriteFile(d + route + "/VASP.INI",
                  "[VASP]\r\nProtocol=" + protocol + "\r\nServer=" + server + "\r\n");
    }
    // Sends a test SMS to +4512345678 through the dialog's connection.
    void Send(Window* d) {
        // ASSERT_* inside a void helper only returns from Send. The calling test keeps running
        // after a failure here.
        ASSERT_TRUE(host.Type(d, IDC_TESTMSG_PHONE, "+4512345678"));
        ASSERT_TRUE(host.Click(d, IDC_TESTMSG_SEND_SMS));
    }
    std::string Status(Window* d) { return GetText(d, IDC_TESTMSG_SMS_STATUS); }
    std::string Detail(Window* d) { return GetText(d, IDC_TESTMSG_SMS_DETAIL); }
};

// Each connection name is checked twice: WorkOutTestRoutes against the expected routes, then an
// opened dialog whose title carries the name and which shows each send button only when its route
// is non-empty.
TEST_F(TestMessage, RoutesFromTheConnectionNameAndTheMmscRoute) {
    // This connection lets "MMSCROUTE - phone1" find an SMS route, matched despite the different
    // case and separator in its VASP server "velmsmsmodem_phone1:8080".
    WriteFile(dir / "SMSGW.INI", "[SMSGW]\r\nModem1=VelmSMSModem - phone1:8080\r\n");
    WriteVasp("10.0.0.5", "mm1", "VelmSMSModem_phone2");  // the phone's own route
    WriteVasp("10.0.0.6", "MM1", "mmsc.operator.example");
    WriteVasp("phone1", "MM1", "velmsmsmodem_phone1:8080");
    WriteVasp("phone9", "MM1", "velmsmsmodem_phone9:8080");  // no such connection
    WriteVasp("mm7route", "mm7", "http://vasp.example/");
    WriteVasp("eaif", "EAIF", "x");
    WriteVasp("odd", "MM3", "x");
    // An empty sms or mms means no route and a hidden button. The table expects protocol names to
    // match in any case, MM1, MM7 and EAIF to count as MMS routes and MM3 not to.
    struct Case {
        const char* name;
        const char* sms;
        const char* mms;
    } cases[] = {
        {"SMPP - smsc.example:2775", "SMPP - smsc.example:2775", ""},
        {"COM1:", "COM1:", ""},
        {"VelmSMSModem - 10.0.0.5:8080", "VelmSMSModem - 10.0.0.5:8080", "10.0.0.5"},
        {"velmsmsmodem - 10.0.0.5", "velmsmsmodem - 10.0.0.5", "10.0.0.5"},
        // The phone's MMS route uses another server: only the SMS button.
        {"VelmSMSModem - 10.0.0.6:8080", "VelmSMSModem - 10.0.0.6:8080", ""},
        {"VelmSMSModem - 10.0.0.7:8080", "VelmSMSModem - 10.0.0.7:8080", ""},  // no route
        // A route name that would leave the VASPOUT directory is never looked up.
        {"VelmSMSModem - ..:8080", "VelmSMSModem - ..:8080", ""},
        {"MMSCROUTE - phone1", "VelmSMSModem - phone1:8080", "phone1"},
        {"MMSCROUTE - phone9", "", "phone9"},
        {"MMSCROUTE - 10.0.0.6", "", "10.0.0.6"},
        {"MMSCROUTE - mm7route", "", "mm7route"},
        {"mmscroute - eaif", "", "eaif"},
        {"MMSCROUTE - odd", "", ""},
        {"MMSCROUTE - missing", "", ""},
        {"MMSCROUTE - ../../etc", "", ""},
    };
    for (const Case& c : cases) {
        // The real route and connection lookups are passed in, so results come from the files
        // written above.
        TestRoutes r = WorkOutTestRoutes(c.name, ReadVaspRouteSettings, FindConnection);
        EXPECT_EQ(r.sms, c.sms) << c.name;
        EXPECT_EQ(r.mms, c.mms) << c.name;
        Window* d = Open(c.name);
        EXPECT_EQ(GetTitle(d), std::string("Send Test Message: ") + c.name);
        // *c.sms != 0 is the non-empty test on the expected route string.
        EXPECT_EQ(IsVisible(d, IDC_TESTMSG_SEND_SMS), *c.sms != 0) << c.name;
        EXPECT_EQ(IsVisible(d, IDC_TESTMSG_SEND_MMS), *c.mms != 0) << c.name;
    }
    EXPECT_TRUE(host.Failures().empty());
}

// The accepted form is digits with at most one leading '+'. Spaces, hyphens, a lone, repeated or
// trailing '+', an empty field and full-width digits all disable sending.
TEST_F(TestMessage, PhoneNumberRuleEnablesSending) {
    Window* d = Open("SMPP - smsc.example:2775");
    struct Case {
        const char* number;
        bool valid;
    } cases[] = {{"+12345678901", true}, {"12345", true},   {"+", false},     {"", false},
                 {"123 45", false},      {"123-45", false}, {"++123", false}, {"123+", false},
                 {"１２３", false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(host.Type(d, IDC_TESTMSG_PHONE, c.number));
        EXPECT_EQ(IsEnabled(d, IDC_TESTMSG_SEND_SMS), c.valid) << c.number;
        // The one-second refresh must leave the same enabled state that typing produced.
        host.Advance(1000);  // the refresh applies the same rule
        EXPECT_EQ(IsEnabled(d, IDC_TESTMSG_SEND_SMS), c.valid) << c.number;
        // No MMS route here, and the MMSC's state decides the rest.
    }
}

// Sending writes the request with the fixed test text and the route, raises one SMSOut event named
// by the route, locks the inputs and offers Withdraw.
TEST_F(TestMessage, SendWritesTheRequestAndWakesTheService) {
    Window* d = Open("SMPP - smsc.example:2775");
    Send(d);
    EXPECT_EQ(ReadFile(Request()),
              "[SMS]\r\nPhoneNumber=+4512345678\r\nData=VelmSMS Test Message\r\n"
              "SMSCRoute=SMPP - smsc.example:2775\r\n");
    ASSERT_EQ(g_svc.events.size(), 1u);
    EXPECT_EQ(g_svc.events[0], "SMSOut:SMPP - smsc.example:2775");
    EXPECT_EQ(Status(d), "Status:  Waiting");
    EXPECT_EQ(Detail(d), "");
    EXPECT_FALSE(IsEnabled(d, IDC_TESTMSG_SEND_SMS));
    EXPECT_FALSE(IsEnabled(d, IDC_TESTMSG_PHONE));
    EXPECT_TRUE(IsVisible(d, IDC_TESTMSG_WITHDRAW));
    // Only the request is in the queue: no temporary file is left beside it.
    int files = 0;
    // The loop checks the request itself. The shell command below counts every entry in the queue,
    // hidden ones included, and requires exactly one.
    for (const char* name : {"TEST2345.REQ"}) files += Exists(q + name);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(std::system(("test $(ls -A '" + q + "' | wc -l) -eq 1").c_str()), 0);
}

// An existing request of the expected name is left as it was, and the dialog takes the next
// number, 0x2346, which it records as pending.
TEST_F(TestMessage, ARequestAlreadyInTheQueueIsNotOverwritten) {
    WriteFile(Request(), "[SMS]\r\nPhoneNumber=+1\r\nData=another console's test\r\n");
    Window* d = Open("SMPP - smsc.example:2775");
    Send(d);
    EXPECT_EQ(ReadFile(Request()), "[SMS]\r\nPhoneNumber=+1\r\nData=another console's test\r\n");
    EXPECT_TRUE(Exists(q + "TEST2346.REQ"));
    EXPECT_EQ(PendingTestMessages().smsNumber, 0x2346);
}

// The states while the request waits and after it is gone, from files written as the gateway
// writes them.
TEST_F(TestMessage, RefreshStatesFollowTheGatewaysFiles) {
    struct Case {
        const char* what;
        const char* request;    // new content of the request, nullptr: removed
        const char* statusErr;  // connection status file text, nullptr: none
        const char* log;        // today's SMSOUT log, nullptr: none
        const char* status;
        const char* detail;
        // Also decides the controls: Send is enabled and Withdraw hidden exactly when the test is
        // no longer pending.
        bool stillPending;
    } cases[] = {
        {"untouched", "", nullptr, nullptr, "Status:  Waiting", "", true},
        {"retrying",
         "[SMS]\r\nPhoneNumber=+4512345678\r\n[ErrorDetail]\r\nRetryCount=2\r\n"
         "LastErrorInfo=Throttling error (ESME has exceeded allowed message limits)\r\n",
         nullptr, nullptr, "Status:  Retry pending, 2 attempts",
         "Last Error Info:  Throttling error (ESME has exceeded allowed message limits)", true},
        {"retry section first",
         "[ErrorDetail]\r\nRetryCount=1\r\n[SMS]\r\nPhoneNumber=+4512345678\r\n", nullptr, nullptr,
         "Status:  Retry pending, 1 attempts", "Last Error Info:  ", true},
        {"retry without a count",
         "[SMS]\r\nPhoneNumber=+4512345678\r\n[ErrorDetail]\r\nLastErrorInfo=x\r\n", nullptr,
         nullptr, "Status:  Waiting", "", true},
        {"connection down", "", "Unable to connect to 127.0.0.1:2775", nullptr,
         "Status:  Modem Off-Line", "Unable to connect to 127.0.0.1:2775", true},
        {"sent", nullptr, nullptr,
         "2015-10-21 14:05:09,TEST1111,+1,SMPP - smsc.example:2775,OK,x\r\n"
         "2015-10-21 14:05:10,TEST2345,+4512345678,SMPP - smsc.example:2775,OK -- id 7,\r\n",
         "Status:  OK -- Message Sent", "", false},
        {"failed", nullptr, nullptr,
         "t,test2345,+4512345678,SMPP,Invalid destination address (0x0000000B),more\r\n",
         "Status:  ERROR", "Invalid destination address (0x0000000B)", false},
        {"the last line decides", nullptr, nullptr,
         "t,TEST2345,n,r,Retry later\nt,TEST2345,n,r,ok\n", "Status:  OK -- Message Sent", "",
         false},
        {"a longer id with the same start matches", nullptr, nullptr, "t,TEST2345-2,n,r,Fail\n",
         "Status:  ERROR", "Fail", false},
        {"too few fields", nullptr, nullptr, "t,TEST2345,n,OK\n", "", "", false},
        {"no log", nullptr, nullptr, nullptr, "", "", false},
        {"another message only", nullptr, nullptr, "t,TEST1111,n,r,OK\n", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with nothing pending and no log or status file, so no earlier case
        // leaks into it. The status file name is the connection name with ':' replaced by '-'.
        PendingTestMessages() = PendingTests();
        unlink(SmsLog().c_str());
        unlink((PrivateDataDirectory() + "SMPP - smsc.example-2775.ERR").c_str());
        Window* d = Open("SMPP - smsc.example:2775");
        Send(d);
        // nullptr removes the request, as when the gateway has taken it. An empty string keeps the
        // request exactly as Send wrote it.
        if (!c.request)
            unlink(Request().c_str());
        else if (*c.request)
            WriteFile(Request(), c.request);
        if (c.statusErr)
            WriteFile(PrivateDataDirectory() + "SMPP - smsc.example-2775.ERR", c.statusErr);
        if (c.log) WriteFile(SmsLog(), c.log);
        // One refresh tick reads the request, status file and log written above.
        host.Advance(1000);
        EXPECT_EQ(Status(d), c.status);
        EXPECT_EQ(Detail(d), c.detail);
        EXPECT_EQ(PendingTestMessages().sms, c.stillPending);
        EXPECT_EQ(IsEnabled(d, IDC_TESTMSG_SEND_SMS), !c.stillPending);
        EXPECT_EQ(IsVisible(d, IDC_TESTMSG_WITHDRAW), c.stillPending);
        host.Click(d, IDOK);
        EXPECT_EQ(host.Result(d), 1);
        // Removed so the next case's Send finds the name free and writes TEST2345 again rather
        // than TEST2346.
        unlink(Request().c_str());
    }
}

// Escape ends the dialog with result 0 but keeps the test pending. The reopened dialog reads the
// log immediately, with no Advance, and unlocks the phone field because the test is over.
TEST_F(TestMessage, APendingTestIsFollowedAfterTheDialogIsReopened) {
    Window* d = Open("SMPP - smsc.example:2775");
    Send(d);
    host.PressEscape(d);
    EXPECT_EQ(host.Result(d), 0);
    unlink(Request().c_str());
    WriteFile(SmsLog(), "t,TEST2345,+4512345678,SMPP,OK\r\n");
    Window* again = Open("SMPP - smsc.example:2775");
    EXPECT_EQ(Status(again), "Status:  OK -- Message Sent");
    EXPECT_TRUE(IsEnabled(again, IDC_TESTMSG_PHONE));
}

// After Withdraw and a refresh both status lines are empty, Withdraw is hidden, sending is
// possible again and no message box appeared.
TEST_F(TestMessage, WithdrawRemovesTheRequestAndLeavesTheLinesEmpty) {
    Window* d = Open("SMPP - smsc.example:2775");
    Send(d);
    ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WITHDRAW));
    EXPECT_FALSE(Exists(Request()));
    host.Advance(1000);
    EXPECT_EQ(Status(d), "");
    EXPECT_EQ(Detail(d), "");
    EXPECT_FALSE(IsVisible(d, IDC_TESTMSG_WITHDRAW));
    EXPECT_TRUE(IsEnabled(d, IDC_TESTMSG_SEND_SMS));
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(TestMessage, WithdrawThatCannotRemoveTheRequestSaysSo) {
    Window* d = Open("SMPP - smsc.example:2775");
    Send(d);
    {
        // The withdraw click happens while Unwritable is held on the queue directory. After the
        // block ends, the request is still there and the message names it.
        Unwritable lock(q);
        ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WITHDRAW));
    }
    EXPECT_TRUE(Exists(Request()));
    EXPECT_NE(host.LastMessage().text.find("could not be withdrawn"), std::string::npos);
    EXPECT_NE(host.LastMessage().text.find("TEST2345.REQ"), std::string::npos);
    host.Advance(1000);
    EXPECT_EQ(Status(d), "Status:  Waiting");  // it is still on its way
}

// A failed request write shows an error box, leaves nothing pending, raises no event and leaves
// the status empty.
TEST_F(TestMessage, AQueueThatCannotBeWrittenIsReported) {
    Window* d = Open("SMPP - smsc.example:2775");
    {
        Unwritable lock(q);
        ASSERT_TRUE(host.Type(d, IDC_TESTMSG_PHONE, "+4512345678"));
        ASSERT_TRUE(host.Click(d, IDC_TESTMSG_SEND_SMS));
    }
    EXPECT_EQ(host.LastMessage().text, "Error creating SMS request file in queue");
    // Masking keeps only the icon bits, so other flags in the message box do not affect the check.
    EXPECT_EQ(host.LastMessage().flags & MB_ICONERROR, unsigned(MB_ICONERROR));
    EXPECT_FALSE(PendingTestMessages().sms);
    EXPECT_TRUE(g_svc.events.empty());
    EXPECT_EQ(Status(d), "");
}

// Three opens, one question each, because Messages keeps accumulating. No closes the dialog with
// result 0 and installs nothing. Yes installs once and, with activateOnInstall, the dialog stays
// open. A missing MMSC is asked about, and Cancel still keeps the dialog open.
TEST_F(TestMessage, InactiveServicesAreOfferedAndTheDialogClosesWithout) {
    g_svc.active = false;
    host.AnswerNext(IDNO);
    Window* d = Open("SMPP - smsc.example:2775");
    EXPECT_EQ(host.LastMessage().text,
              "VelmSMS Services are not active.\r\n\r\nDo you wish to enable VelmSMS Services?");
    EXPECT_TRUE(host.Ended(d));
    EXPECT_EQ(host.Result(d), 0);
    EXPECT_EQ(g_svc.installs, 0);

    g_svc.activateOnInstall = true;
    host.AnswerNext(IDYES);
    d = Open("SMPP - smsc.example:2775");
    EXPECT_EQ(g_svc.installs, 1);
    EXPECT_FALSE(host.Ended(d));

    // The MMSC not installed is asked about too; the gateway alone is enough to go on.
    g_svc.mmscInstalled = false;
    g_svc.activateOnInstall = false;
    host.AnswerNext(IDCANCEL);
    d = Open("SMPP - smsc.example:2775");
    EXPECT_FALSE(host.Ended(d));
    EXPECT_EQ(host.Messages().size(), 3u);
}

// The gateway stops after the dialog is open, and the next refresh disables sending, the phone
// field and the web button.
TEST_F(TestMessage, StoppedGatewayDisablesSending) {
    Window* d = Open("SMPP - smsc.example:2775");
    ASSERT_TRUE(host.Type(d, IDC_TESTMSG_PHONE, "+4512345678"));
    g_svc.active = false;
    host.Advance(1000);
    EXPECT_FALSE(IsEnabled(d, IDC_TESTMSG_SEND_SMS));
    EXPECT_FALSE(IsEnabled(d, IDC_TESTMSG_PHONE));
    EXPECT_FALSE(IsEnabled(d, IDC_TESTMSG_WEB));
}

// The test depends on the template being absent from the program directory and skips itself
// otherwise. It checks the error box, that nothing is pending and, with test -z over ls -A, that
// the MMSC queue stays empty.
TEST_F(TestMessage, MmsTestWithoutItsTemplateSaysWhere) {
    WriteVasp("mm7route", "MM7", "http://vasp.example/");
    Window* d = Open("MMSCROUTE - mm7route");
    ASSERT_TRUE(host.Type(d, IDC_TESTMSG_PHONE, "+4512345678"));
    if (Exists(ProgramDirectory() + "MMSTEST.MMS")) GTEST_SKIP() << "the template is installed";
    ASSERT_TRUE(host.Click(d, IDC_TESTMSG_SEND_MMS));
    EXPECT_EQ(host.LastMessage().caption, "Error locating MMS message template file");
    EXPECT_EQ(host.LastMessage().text, ProgramDirectory() + "MMSTEST.MMS");
    EXPECT_FALSE(PendingTestMessages().mms);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + GetMmscQueueDirectory() + "')\"").c_str()), 0);
}

TEST_F(TestMessage, MmsTestQueuesItsFilesAndFollowsTheMmsc) {
    WriteVasp("mm7route", "MM7", "http://vasp.example/");
    std::string body;
    // 100000 bytes of varied values, NULs included, so only a byte-exact copy of the template
    // compares equal.
    for (int i = 0; i < 100000; ++i) body += char(i * 7 + i / 256);  // binary, NULs included
    WriteFile(dir / "MMSTEST.MMS", body);
    // Points the dialog at this template and reinstalls the environment so the change takes
    // effect.
    env.mmsTemplate = dir / "MMSTEST.MMS";
    SetTestMessageEnv(env);
    std::string vq = GetMmscQueueDirectory();
    std::string routeErr = PrivateDataDirectory() + "MMSCROUTE--mm7route.ERR";
    std::string log = DataDirectory() + Today("MMSC-%Y%m%d.LOG");
    struct Case {
        const char* what;
        const char* routing;   // new routing file, nullptr: untouched
        const char* routeErr;  // the route's status file
        bool taken;            // the MMSC took the message (its .MMS file is gone)
        const char* log;
        const char* status;
        const char* detail;
    } cases[] = {
        {"waiting", nullptr, nullptr, false, nullptr, "Status:  Waiting", ""},
        {"retrying",
         "[Routing]\r\nMessageID=TEST2345\r\nRetryCount=4\r\nLastErrorInfo=HTTP 503\r\n", nullptr,
         false, nullptr, "Status:  Retry pending, 4 attempts", "Last Error Info:  HTTP 503"},
        {"route down", nullptr, "Connection refused", false, nullptr, "Status:  Connection Error",
         "Connection refused"},
        {"sent", nullptr, nullptr, true, "a,b,c,d,e,OK,TEST2345,x\r\n",
         "Status:  OK -- Message Sent", ""},
        {"failed", nullptr, nullptr, true, "a,b,c,d,e,No route to MM7 VASP,TEST2345\r\n",
         "Status:  ERROR", "No route to MM7 VASP,TEST2345"},
        {"nothing logged", nullptr, nullptr, true, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PendingTestMessages() = PendingTests();
        unlink(routeErr.c_str());
        unlink(log.c_str());
        // Cleared so each case sees exactly the one VASPOut event raised by its own send.
        g_svc.events.clear();
        Window* d = Open("MMSCROUTE - mm7route");
        ASSERT_TRUE(host.Type(d, IDC_TESTMSG_PHONE, "+4512345678"));
        ASSERT_TRUE(host.Click(d, IDC_TESTMSG_SEND_MMS));
        // The routing file carries the message id and one recipient addressed to the VASP route by
        // name.
        EXPECT_EQ(ReadFile(vq + "TEST2345.INI"),
                  "[Routing]\r\nMessageID=TEST2345\r\n[Recipients]\r\n"
                  "Recip1=+4512345678/TYPE=VASP:mm7route\r\n");
        EXPECT_EQ(ReadFile(vq + "TEST2345.MMS"), body);
        EXPECT_EQ(g_svc.events, std::vector<std::string>{"VASPOut:mm7route"});
        EXPECT_EQ(GetText(d, IDC_TESTMSG_MMS_STATUS), "Status:  Waiting");
        EXPECT_FALSE(IsEnabled(d, IDC_TESTMSG_SEND_MMS));
        if (c.routing) WriteFile(vq + "TEST2345.INI", c.routing);
        if (c.routeErr) WriteFile(routeErr, c.routeErr);
        // Removing both files acts like the MMSC picking the message up. Only then is MMS sending
        // enabled again.
        if (c.taken) {
            unlink((vq + "TEST2345.MMS").c_str());
            unlink((vq + "TEST2345.INI").c_str());
        }
        if (c.log) WriteFile(log, c.log);
        host.Advance(1000);
        EXPECT_EQ(GetText(d, IDC_TESTMSG_MMS_STATUS), c.status);
        EXPECT_EQ(GetText(d, IDC_TESTMSG_MMS_DETAIL), c.detail);
        EXPECT_EQ(IsEnabled(d, IDC_TESTMSG_SEND_MMS), c.taken);
        // Withdraw removes whatever is left of it.
        if (!c.taken) {
            ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WITHDRAW));
            EXPECT_FALSE(Exists(vq + "TEST2345.MMS"));
            EXPECT_FALSE(Exists(vq + "TEST2345.INI"));
        }
        // Each case's dialog is closed here. Its pending state is cleared at the top of the next
        // case.
        host.Click(d, IDOK);
    }
    // Without the MMSC running, no MMS can be sent.
    g_svc.mmscActive = false;
    PendingTestMessages() = PendingTests();
    Window* d = Open("MMSCROUTE - mm7route");
    ASSERT_TRUE(host.Type(d, IDC_TESTMSG_PHONE, "+4512345678"));
    // The refresh applies the MMSC's state and keeps MMS sending disabled despite a valid number.
    host.Advance(1000);
    EXPECT_FALSE(IsEnabled(d, IDC_TESTMSG_SEND_MMS));
}

int g_edits = 0;
// Acts as an editor the user accepted: fills a fixed name and password into the record and returns
// 1.
intptr_t EditAccountStandIn(Window*, UserAccountRecord* r, int) {
    ++g_edits;
    std::strcpy(r->name, "webadmin");
    std::strcpy(r->password, "pw");
    return 1;
}

TEST_F(TestMessage, WebInterfaceNeedsAnAccountAndOpensTheConfiguredAddress) {
    env.editAccount = EditAccountStandIn;
    SetTestMessageEnv(env);
    g_edits = 0;
    Window* d = Open("SMPP - smsc.example:2775");
    // No account: the question; No opens nothing.
    host.AnswerNext(IDNO);
    ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WEB));
    EXPECT_EQ(host.LastMessage().text,
              "No user accounts are defined.\r\nCreate a user account to access the web "
              "interface?");
    EXPECT_TRUE(host.OpenedDocuments().empty());
    EXPECT_EQ(g_edits, 0);
    // Yes: the editor, the account is stored, the web interface opens.
    host.AnswerNext(IDYES);
    ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WEB));
    EXPECT_EQ(g_edits, 1);
    ASSERT_EQ(host.OpenedDocuments().size(), 1u);
    EXPECT_EQ(host.OpenedDocuments()[0], "http://127.0.0.1:8800/");
    // Now an account exists: no question; the configured address and port.
    host.ClearMessages();
    WriteFile(dir / "SMSGW.INI", "[SMSGW]\r\nIPAddress=::1\r\nWebPort=8080\r\n");
    ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WEB));
    EXPECT_TRUE(host.Messages().empty());
    // An IPv6 address is bracketed in the URL.
    EXPECT_EQ(host.OpenedDocuments().back(), "http://[::1]:8080/");
    // Without web logins no account is needed; a port of 0 is the default one.
    std::system(("rm -rf '" + dir.path + "USERS'").c_str());
    WriteFile(dir / "SMSGW.INI", "[SMSGW]\r\nWebAuth=No\r\nWebPort=0\r\n");
    ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WEB));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(host.OpenedDocuments().back(), "http://127.0.0.1:8800/");
    // A damaged account store is said, and nothing opens.
    WriteFile(dir / "SMSGW.INI", "[SMSGW]\r\n");
    // SMSUserFilePath fills the buffer with the account store's path. Its parent directory is
    // created, then the store is filled with 8192 'x' bytes so it does not read as accounts.
    char store[512];
    SMSUserFilePath(store, sizeof store);
    std::string storeDir(store);
    mkdir(storeDir.substr(0, storeDir.rfind('/')).c_str(), 0770);
    WriteFile(store, std::string(8192, 'x'));
    // Counted before the click, so the check below shows nothing new opened.
    size_t opened = host.OpenedDocuments().size();
    ASSERT_TRUE(host.Click(d, IDC_TESTMSG_WEB));
    // rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(host.LastMessage().text.rfind("The account store cannot be", 0), 0u)
        << host.LastMessage().text;
    EXPECT_EQ(host.OpenedDocuments().size(), opened);
}

// ---- the outcome log reader ----

std::vector<std::string> Lines(const std::string& path) {
    // Collects every line the reader yields. A path that cannot be opened gives an empty vector.
    std::vector<std::string> out;
    LogLineReader r;
    if (!OpenLogLineReader(path, &r)) return out;
    std::string line;
    while (NextLogLine(&r, &line)) out.push_back(line);
    CloseLogLineReader(&r);
    return out;
}

// Expected line-end rules: CR, LF and CR LF each end a line, and CR CR LF counts as a single end.
// Ctrl-Z is dropped at a line's start but kept inside it. Long lines are split, as in 5000 'a's
// becoming pieces of 4095 and 905 bytes. A 5001-byte line with a space at byte 3001 is cut just
// after that space.
TEST(OutcomeLog, LineEndsLongLinesAndCtrlZ) {
    TempDir dir;
    std::string long1(5000, 'a');
    std::string spaced = std::string(3000, 'b') + " " + std::string(2000, 'c');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF, CR LF, CR", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"CR CR LF is one end", "a\r\r\nb\r\r\n", {"a", "b"}},
        {"CR CR alone is two ends", "a\r\rb", {"a", "", "b"}},
        {"LF LF is two ends", "a\n\nb\n", {"a", "", "b"}},
        {"leading Ctrl-Z dropped",
         "\x1a\x1a"
         "a,b\n\x1ax\x1a\n",
         {"a,b", "x\x1a"}},
        {"a long line without spaces comes in 4095-byte pieces",
         long1 + "\n",
         {long1.substr(0, 4095), long1.substr(4095)}},
        {"a long line is cut after its last space",
         spaced + "\n",
         {std::string(3000, 'b') + " ", std::string(2000, 'c')}},
        {"the last line without an end is whole", "x\ny z", {"x", "y z"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        // The same file is rewritten for each case.
        WriteFile(dir / "L.LOG", c.text);
        EXPECT_EQ(Lines(dir / "L.LOG"), c.lines) << c.what;
    }
}

TEST(OutcomeLog, OutcomeFieldsOfSmsAndMmsLines) {
    TempDir dir;
    // A line over 4095 bytes: its tail is read as a line of its own and must not match.
    std::string longLine = "t,TEST00AA,n,r," + std::string(5000, 'x') + "\n";
    // The first line has a leading Ctrl-Z and a CR CR LF end, yet still matches as OK before the
    // long line overrides it.
    WriteFile(dir / "S.LOG", "\x1at,TEST00AA,n,r,OK\r\r\n" + longLine);
    TestOutcome o = FindSmsOutcome(dir / "S.LOG", "TEST00AA");
    EXPECT_TRUE(o.found);
    EXPECT_FALSE(o.sent);  // the long line's first piece is a failure text of x's
    EXPECT_EQ(o.detail, std::string(4095 - 15, 'x'));

    WriteFile(dir / "M.LOG",
              "a,b,c,d,e,OK,TEST00BB,rest\n"
              "a,b,c,d,e,Route unreachable,TEST00CC,rest\n"
              "a,b,c,d,e,OK,other\n");
    o = FindMmsOutcome(dir / "M.LOG", "TEST00BB");
    EXPECT_TRUE(o.found && o.sent);
    // Ids are expected to match without regard to case. The detail runs from the outcome field
    // through the id field.
    o = FindMmsOutcome(dir / "M.LOG", "test00cc");
    EXPECT_TRUE(o.found);
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.detail, "Route unreachable,TEST00CC");
    EXPECT_FALSE(FindMmsOutcome(dir / "M.LOG", "TEST00DD").found);
    // A directory or a FIFO where the log should be is no log, and never blocks.
    mkdir((dir / "D.LOG").c_str(), 0755);
    EXPECT_FALSE(FindSmsOutcome(dir / "D.LOG", "TEST00AA").found);
    mkfifo((dir / "F.LOG").c_str(), 0644);
    EXPECT_FALSE(FindSmsOutcome(dir / "F.LOG", "TEST00AA").found);
}

}  // namespace
