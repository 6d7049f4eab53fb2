// DIALOG_TESTMSG: sending a test SMS or MMS through a connection and following it to its end.
#include "queues/testmsg_dialog.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "config/connections.h"
#include "config/directories.h"
#include "config/settings.h"
#include "libs/smsuser/events.h"
#include "platform/files.h"
#include "queues/messagefiles.h"
#include "queues/outcome_log.h"
#include "queues/queuefs.h"
#include "service/service.h"
#include "ui/sheet.h"
#include "ui/wait.h"
#include "users/account_editor.h"

namespace {

// Timer id for the once-a-second Refresh; Init starts it only when the gateway is active, and
// UI_DESTROY stops it.
constexpr int kRefreshTimer = 1;
constexpr unsigned kRefreshMs = 1000;
// The template a test MMS copies is read whole; anything larger is no test message.
constexpr uint64_t kMaxTemplateBytes = 16 << 20;

// Init shows this when the gateway is not active or the MMSC is not installed; only a Yes answer
// installs the services.
const char kEnableServices[] =
    "VelmSMS Services are not active.\r\n\r\nDo you wish to enable VelmSMS Services?";
const char kCreateAccount[] =
    "No user accounts are defined.\r\nCreate a user account to access the web interface?";

// What SetTestMessageEnv stored last; it starts with every member null, so Env() supplies every
// default.
TestMessageEnv g_env;

// The per-dialog state: the connection name and the routes, both worked out once in Init.
struct TestMessageState {
    std::string connection;
    TestRoutes routes;
};

// The default tickCount; steady_clock never goes back, and FreeNumber uses only its low 16 bits.
uint64_t MonotonicMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

intptr_t EditAccount(Window* owner, UserAccountRecord* record, int store) {
    return AccountEditorDialog(owner, record, store);
}

// The environment with the program's own calls where a member is null.
TestMessageEnv Env() {
    // A copy is filled, so g_env keeps its nulls and a later SetTestMessageEnv counts from the
    // next call on; mmsTemplate is left as it is, and SendMms handles it when empty.
    TestMessageEnv e = g_env;
    if (!e.gatewayInstalled) e.gatewayInstalled = IsGatewayInstalled;
    if (!e.gatewayActive) e.gatewayActive = IsGatewayActive;
    if (!e.mmscInstalled) e.mmscInstalled = IsMmscInstalled;
    if (!e.mmscActive) e.mmscActive = IsMmscActive;
    if (!e.installAllServices) e.installAllServices = InstallAllServices;
    if (!e.setEvent) e.setEvent = SetEventForInterface;
    if (!e.tickCount) e.tickCount = MonotonicMs;
    if (!e.findConnection) e.findConnection = FindConnection;
    if (!e.readVasp) e.readVasp = ReadVaspRouteSettings;
    if (!e.editAccount) e.editAccount = EditAccount;
    return e;
}

// For example, number 0x1A2B with ".MMS" gives the MMSC queue directory + "TEST1A2B.MMS"; the
// ".INI" routing file shares the same id.
std::string MmsFilePath(uint16_t number, const char* ext) {
    return GetMmscQueueDirectory() + TestMessageId(number) + ext;
}

// The gateway alone decides readiness; the MMSC is checked separately, for the MMS button only.
bool ServicesReady(const TestMessageEnv& env) {
    return env.gatewayInstalled() && env.gatewayActive();
}

// Visibility follows only the routes, which are fixed in Init; enabling is left to Refresh and
// CheckNumber.
void ShowSendButtons(Window* w, const TestMessageState& s) {
    Show(w, IDC_TESTMSG_SEND_SMS, !s.routes.sms.empty());
    Show(w, IDC_TESTMSG_SEND_MMS, !s.routes.mms.empty());
}

// While the user types: both buttons follow the number alone; the next refresh adds the rest.
void CheckNumber(Window* w) {
    bool valid = IsValidTestPhoneNumber(GetText(w, IDC_TESTMSG_PHONE));
    Enable(w, IDC_TESTMSG_SEND_SMS, valid);
    Enable(w, IDC_TESTMSG_SEND_MMS, valid);
}

// SetTextIfChanged keeps the once-a-second refresh from rewriting labels whose text has not
// changed.
void SetLines(Window* w, int statusId, int detailId, const std::string& status,
              const std::string& detail) {
    SetTextIfChanged(w, statusId, status);
    SetTextIfChanged(w, detailId, detail);
}

// Not found blanks both lines, sent shows OK with no detail, and any other logged outcome shows
// ERROR with the log's detail.
void ShowOutcome(Window* w, int statusId, int detailId, const TestOutcome& o) {
    if (!o.found)
        SetLines(w, statusId, detailId, "", "");
    else if (o.sent)
        SetLines(w, statusId, detailId, "Status:  OK -- Message Sent", "");
    else
        SetLines(w, statusId, detailId, "Status:  ERROR", o.detail);
}

// The lines of a test still in its queue: the route's own error first, then the retries the
// service noted in the queued file, else waiting.
struct QueuedTest {
    int statusId, detailId;
    const char* routeDown;  // "Status:  Modem Off-Line"
    std::string routeError;
    // The queued file the retry keys come from: the ".REQ" request itself for an SMS, the ".INI"
    // routing file for an MMS.
    std::string retryFile;
    const char* retrySection;  // "[ErrorDetail]"
};

// The route's own status text wins over retries; the retry branch needs a RetryCount that is
// present and not empty. LastErrorInfo is read without checking and stays empty when missing. For
// example, RetryCount=3 gives "Status:  Retry pending, 3 attempts".
void ShowQueued(Window* w, const QueuedTest& t) {
    std::string retries, lastError;
    if (!t.routeError.empty()) {
        SetLines(w, t.statusId, t.detailId, t.routeDown, t.routeError);
    } else if (ReadMessageFileValue(t.retryFile, t.retrySection, "RetryCount=", &retries) &&
               !retries.empty()) {
        ReadMessageFileValue(t.retryFile, t.retrySection, "LastErrorInfo=", &lastError);
        SetLines(w, t.statusId, t.detailId, "Status:  Retry pending, " + retries + " attempts",
                 "Last Error Info:  " + lastError);
    } else {
        SetLines(w, t.statusId, t.detailId, "Status:  Waiting", "");
    }
}

// While the ".REQ" file exists the test is still queued. Once the gateway has taken it, the flag
// is cleared and today's SMSOUT log is searched once. Later ticks return early, so that outcome
// stays on screen.
void RefreshSms(Window* w, const TestMessageState& s) {
    PendingTests& p = PendingTestMessages();
    if (!p.sms) return;
    std::string request = TestSmsRequestPath(p.smsNumber);
    if (queuefs::Exists(request)) {
        // With no SMS route, ReadConnectionStatus is not called and the route error stays empty,
        // so the retry or waiting lines show.
        ShowQueued(w, {IDC_TESTMSG_SMS_STATUS, IDC_TESTMSG_SMS_DETAIL, "Status:  Modem Off-Line",
                       s.routes.sms.empty() ? "" : ReadConnectionStatus(s.routes.sms), request,
                       "[ErrorDetail]"});
        return;
    }
    // Cleared before the log lookup, so a test whose log line is not found is still no longer
    // followed and its lines stay blank.
    p.sms = false;
    ShowOutcome(w, IDC_TESTMSG_SMS_STATUS, IDC_TESTMSG_SMS_DETAIL,
                FindSmsOutcome(TodaysLogPath("SMSOUT"), TestMessageId(p.smsNumber)));
}

void RefreshMms(Window* w, const TestMessageState& s) {
    PendingTests& p = PendingTestMessages();
    if (!p.mms) return;
    // For an MMS, only the ".MMS" message file marks the test as still queued; the retry keys are
    // read from the ".INI" under [Routing].
    if (queuefs::Exists(MmsFilePath(p.mmsNumber, ".MMS"))) {
        ShowQueued(w, {IDC_TESTMSG_MMS_STATUS, IDC_TESTMSG_MMS_DETAIL, "Status:  Connection Error",
                       s.routes.mms.empty() ? "" : ReadMmscRouteStatus(s.routes.mms),
                       MmsFilePath(p.mmsNumber, ".INI"), "[Routing]"});
        return;
    }
    p.mms = false;
    ShowOutcome(w, IDC_TESTMSG_MMS_STATUS, IDC_TESTMSG_MMS_DETAIL,
                FindMmsOutcome(TodaysLogPath("MMSC"), TestMessageId(p.mmsNumber)));
}

void Refresh(Window* w, const TestMessageState& s) {
    TestMessageEnv env = Env();
    // A reference to the shared record: the flags RefreshSms and RefreshMms clear just above are
    // the ones the Enable calls below see.
    const PendingTests& p = PendingTestMessages();
    // The outcome first, so that a test that just ended frees the buttons on this tick.
    RefreshSms(w, s);
    RefreshMms(w, s);
    bool ready = ServicesReady(env);
    Enable(w, IDC_TESTMSG_WEB, ready);
    // The number can be edited again only once no SMS test is pending; a pending MMS does not lock
    // it.
    Enable(w, IDC_TESTMSG_PHONE, ready && !p.sms);
    bool valid = ready && IsValidTestPhoneNumber(GetText(w, IDC_TESTMSG_PHONE));
    Enable(w, IDC_TESTMSG_SEND_SMS, valid && !p.sms);
    // Besides a valid number and a ready gateway, the MMS button needs the MMSC both installed and
    // active.
    Enable(w, IDC_TESTMSG_SEND_MMS, valid && env.mmscInstalled() && env.mmscActive() && !p.mms);
    Show(w, IDC_TESTMSG_WITHDRAW, p.sms || p.mms);
}

// A message number whose files are not in the queue yet, so that a test another console
// queued a moment ago is never overwritten.
uint16_t FreeNumber(const TestMessageEnv& env, bool mms) {
    // The start comes from the clock; for example, tick 0x12345678 starts at 0x5678. The uint16_t
    // wraps from 0xFFFF to 0, and after 65536 probes without a free number n is back at its
    // starting value.
    uint16_t n = uint16_t(env.tickCount() & 0xFFFF);
    for (int i = 0; i < 0x10000; ++i, ++n) {
        // An MMS number counts as taken when either of its two files exists, even a routing file
        // whose message file is not there yet.
        bool taken =
            mms ? queuefs::Exists(MmsFilePath(n, ".MMS")) || queuefs::Exists(MmsFilePath(n, ".INI"))
                : queuefs::Exists(TestSmsRequestPath(n));
        if (!taken) break;
    }
    return n;
}

void SendSms(Window* w, TestMessageState& s) {
    std::string number = GetText(w, IDC_TESTMSG_PHONE);
    // Checked again here, since the button state can lag behind the edit box; without an SMS route
    // nothing is queued.
    if (!IsValidTestPhoneNumber(number) || s.routes.sms.empty()) return;
    TestMessageEnv env = Env();
    uint16_t n = FreeNumber(env, false);
    // For example, "+15551234" gives "[SMS]\r\nPhoneNumber=+15551234\r\nData=VelmSMS Test
    // Message\r\n", followed by the SMSCRoute line.
    std::string content = "[SMS]\r\nPhoneNumber=" + number + "\r\nData=VelmSMS Test Message\r\n";
    content += "SMSCRoute=" + s.routes.sms + "\r\n";
    std::string why;
    // WriteFileReplacing renames a finished temporary file into place, so the gateway never picks
    // up a half-written request; why is not shown to the user.
    if (!queuefs::WriteFileReplacing(TestSmsRequestPath(n), content, &why)) {
        MessageBox(w, "Error creating SMS request file in queue", kProgramTitle,
                   MB_OK | MB_ICONERROR);
        return;
    }
    // The test is marked pending only after its file is in the queue; Refresh and Withdraw derive
    // every path from the number stored here.
    PendingTests& p = PendingTestMessages();
    p.sms = true;
    p.smsNumber = n;
    SetLines(w, IDC_TESTMSG_SMS_STATUS, IDC_TESTMSG_SMS_DETAIL, "Status:  Waiting", "");
    // Wakes the service for the SMSOut interface under the connection's name, then refreshes at
    // once instead of waiting for the next tick.
    env.setEvent("SMSOut", s.routes.sms.c_str());
    Refresh(w, s);
}

void SendMms(Window* w, TestMessageState& s) {
    std::string number = GetText(w, IDC_TESTMSG_PHONE);
    if (!IsValidTestPhoneNumber(number) || s.routes.mms.empty()) return;
    TestMessageEnv env = Env();
    std::string templatePath =
        env.mmsTemplate.empty() ? ProgramDirectory() + "MMSTEST.MMS" : env.mmsTemplate;
    uint64_t size = 0;
    std::string why;
    // Only a regular file of at most kMaxTemplateBytes is read.
    bool readable = files::RegularFileSize(templatePath, &size, &why) && size <= kMaxTemplateBytes;
    std::string body;
    if (readable) {
        body.resize(size_t(size));
        size_t got = 0;
        readable = files::ReadFileHead(templatePath, &body[0], body.size(), &got);
        // ReadFileHead may return fewer bytes than the size said, so the body is trimmed to what
        // was actually read.
        body.resize(got);
    }
    if (!readable) {
        // Here the template path is the message text and the error is the caption.
        MessageBox(w, templatePath, "Error locating MMS message template file",
                   MB_OK | MB_ICONERROR);
        return;
    }
    uint16_t n = FreeNumber(env, true);
    std::string id = TestMessageId(n);
    // For example, id TEST1A2B, number 555 and route R give
    // "[Routing]\r\nMessageID=TEST1A2B\r\n[Recipients]\r\nRecip1=555/TYPE=VASP:R\r\n".
    std::string routing = "[Routing]\r\nMessageID=" + id + "\r\n[Recipients]\r\nRecip1=" + number +
                          "/TYPE=VASP:" + s.routes.mms + "\r\n";
    // The routing file first: the MMSC takes a test when its message file appears.
    bool ok = queuefs::WriteFileReplacing(MmsFilePath(n, ".INI"), routing, &why);
    // When the message file cannot be written, the routing file just written is removed again, so
    // the number's files leave the queue together.
    if (ok && !queuefs::WriteFileReplacing(MmsFilePath(n, ".MMS"), body, &why)) {
        queuefs::RemoveFile(MmsFilePath(n, ".INI"), &why);
        ok = false;
    }
    if (!ok) {
        MessageBox(w, "Error creating MMS request file in queue", kProgramTitle,
                   MB_OK | MB_ICONERROR);
        return;
    }
    PendingTests& p = PendingTestMessages();
    p.mms = true;
    p.mmsNumber = n;
    SetLines(w, IDC_TESTMSG_MMS_STATUS, IDC_TESTMSG_MMS_DETAIL, "Status:  Waiting", "");
    // Wakes the service for the VASPOut interface under the MMS route's name.
    env.setEvent("VASPOut", s.routes.mms.c_str());
    Refresh(w, s);
}

// Withdraws the pending tests. A file that cannot be removed is said, since the gateway will
// still send that message.
void Withdraw(Window* w, TestMessageState& s) {
    // The pending flags are not cleared here; the Refresh at the end finds the files gone, clears
    // them and searches the day's log as for a finished test.
    const PendingTests& p = PendingTestMessages();
    int cursor = ShowWaitCursor();
    std::vector<std::string> paths;
    if (p.sms) paths.push_back(TestSmsRequestPath(p.smsNumber));
    if (p.mms) {
        paths.push_back(MmsFilePath(p.mmsNumber, ".MMS"));
        paths.push_back(MmsFilePath(p.mmsNumber, ".INI"));
    }
    std::string failed;
    for (const std::string& path : paths) {
        std::string why;
        // RemoveFile also succeeds when the file is already gone, for example when the gateway
        // took it first, so only files still in the queue are reported.
        if (!queuefs::RemoveFile(path, &why)) failed += "\r\n" + path + ": " + why;
    }
    RestoreCursor(cursor);
    if (!failed.empty())
        MessageBox(w, "The test message could not be withdrawn:" + failed, kProgramTitle,
                   MB_OK | MB_ICONERROR);
    Refresh(w, s);
}

// Makes sure a web login exists (offering to create one), then opens the web interface.
void OpenWebInterface(Window* w) {
    // The account check runs only while WebAuth (default "Yes") is on; otherwise the browser opens
    // straight away.
    if (IsYes(ReadSetting("SMSGW", "WebAuth", "Yes"))) {
        int store = 0;
        // The store is opened for writing as well, since an account may be added; with no handle
        // yet, the error is asked of handle 0.
        if (!SMSOpenUserFile(&store, GENERIC_READ | GENERIC_WRITE)) {
            char why[512] = "";
            SMSGetUserFileError(0, why, sizeof why);
            MessageBox(w, std::string("The account store cannot be opened: ") + why, kProgramTitle,
                       MB_OK | MB_ICONERROR);
            return;
        }
        int count = SMSGetRecordCount(store);
        // A negative count is a read error; the store is closed before the message is shown.
        if (count < 0) {
            char why[512] = "";
            SMSGetUserFileError(store, why, sizeof why);
            SMSCloseUserFile(store);
            MessageBox(w, std::string("The account store cannot be read: ") + why, kProgramTitle,
                       MB_OK | MB_ICONERROR);
            return;
        }
        // Only an empty store offers a new account; the record starts zeroed, and a confirmed
        // editor whose record SMSAddUser refuses is reported.
        if (count == 0 &&
            MessageBox(w, kCreateAccount, kProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            UserAccountRecord r;
            std::memset(&r, 0, sizeof r);
            if (Env().editAccount(w, &r, store) && !SMSAddUser(store, &r))
                MessageBox(w, "The user account could not be stored.", kProgramTitle,
                           MB_OK | MB_ICONERROR);
            // Counted again, so an account added just now lets the browser open.
            count = SMSGetRecordCount(store);
        }
        SMSCloseUserFile(store);
        // Declined, cancelled or failed account creation leaves the count at 0, and the web
        // interface is not opened.
        if (count <= 0) return;
    }
    unsigned port = ReadSettingNumber("SMSGW", "WebPort", 8800);
    // Out-of-range ports fall back to the default; for example, 0 or 70000 both become 8800.
    if (port == 0 || port > 65535) port = 8800;
    std::string address = ReadSetting("SMSGW", "IPAddress");
    if (address.empty()) address = "127.0.0.1";
    // For example, "::1" becomes "[::1]"; an address already starting with '[' is left as it is.
    if (address.find(':') != std::string::npos && address[0] != '[')
        address = "[" + address + "]";  // an IPv6 address in a URL
    OpenUrl("http://" + address + ":" + std::to_string(port) + "/");
}

// A null name gives an empty connection. Returning false makes the procedure end the dialog with
// 0.
bool Init(Window* w, TestMessageState& s, const std::string* name) {
    s.connection = name ? *name : std::string();
    SetTitle(w, std::string("Send Test Message: ") + s.connection);
    TestMessageEnv env = Env();
    s.routes = WorkOutTestRoutes(s.connection, env.readVasp, env.findConnection);
    ShowSendButtons(w, s);
    // The prompt comes when the gateway is inactive or the MMSC is missing, but only an inactive
    // gateway stops the dialog; No and Cancel both install nothing.
    if (!env.gatewayActive() || !env.mmscInstalled()) {
        if (MessageBox(w, kEnableServices, kProgramTitle, MB_YESNOCANCEL) == IDYES)
            env.installAllServices(0);
    }
    if (!env.gatewayActive()) return false;
    SetTimer(w, kRefreshTimer, kRefreshMs);
    Refresh(w, s);
    return true;
}

const DialogTemplate kTemplate = {
    "DIALOG_TESTMSG",
    "Send Test Message",
    {
        {Label("&Phone Number:"), Edit(IDC_TESTMSG_PHONE, 24, 0, 149)},
        {Button(IDC_TESTMSG_SEND_SMS, "Send Test &SMS"),
         Button(IDC_TESTMSG_SEND_MMS, "Send Test &MMS")},
        {GroupBox("SMS", 2)},
        {Label("", 60, IDC_TESTMSG_SMS_STATUS)},
        {Label("", 60, IDC_TESTMSG_SMS_DETAIL)},
        {GroupBox("MMS", 2)},
        {Label("", 60, IDC_TESTMSG_MMS_STATUS)},
        {Label("", 60, IDC_TESTMSG_MMS_DETAIL)},
        {Button(IDC_TESTMSG_WEB, "Test Using &Web Interface"),
         Button(IDC_TESTMSG_WITHDRAW, "Cancel", UI_HIDDEN | UI_RIGHT),
         Button(IDOK, "OK", UI_DEFAULT)},
    },
    64};

}  // namespace

void SetTestMessageEnv(const TestMessageEnv& env) {
    g_env = env;
}

// One record for the program, made on first use; it outlives the dialog, so reopening the dialog
// goes on following tests already queued.
PendingTests& PendingTestMessages() {
    static PendingTests pending;
    return pending;
}

// Only one leading '+' is dropped. For example, "+123" is valid, while "+", "++1" and "12-3" are
// not.
bool IsValidTestPhoneNumber(std::string_view number) {
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    if (number.empty()) return false;
    for (char c : number)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string TestMessageId(uint16_t number) {
    char id[16];
    // Four uppercase hex digits, for example 0x00AB gives "TEST00AB"; the longest, "TESTFFFF",
    // fits the buffer.
    std::snprintf(id, sizeof id, "TEST%04X", unsigned(number));
    return id;
}

std::string TestSmsRequestPath(uint16_t number) {
    return GetQueueDirectory() + TestMessageId(number) + ".REQ";
}

const DialogTemplate& TestMessageTemplate() {
    return kTemplate;
}

intptr_t TestMessageProc(Window* w, const Event& e) {
    // Without dialog state the event goes unhandled.
    TestMessageState* s = DialogState<TestMessageState>(w, e);
    if (!s) return 0;
    switch (e.msg) {
        case UI_INIT:
            // The parameter is read as const std::string*; the event counts as handled even when
            // Init fails and the dialog ends.
            if (!Init(w, *s, reinterpret_cast<const std::string*>(e.param))) EndDialog(w, 0);
            return 1;
        case UI_TIMER:
            if (e.id == kRefreshTimer) Refresh(w, *s);
            return 1;
        case UI_DESTROY:
            KillTimer(w, kRefreshTimer);
            return 0;
        case UI_COMMAND:
            // Typing in the phone box is handled apart; every other command counts only as a
            // click.
            if (e.id == IDC_TESTMSG_PHONE && e.code == UI_CHANGED) {
                CheckNumber(w);
                return 1;
            }
            if (e.code != UI_CLICKED) return 0;
            switch (e.id) {
                case IDC_TESTMSG_SEND_SMS:
                    SendSms(w, *s);
                    return 1;
                case IDC_TESTMSG_SEND_MMS:
                    SendMms(w, *s);
                    return 1;
                case IDC_TESTMSG_WITHDRAW:
                    Withdraw(w, *s);
                    return 1;
                case IDC_TESTMSG_WEB:
                    OpenWebInterface(w);
                    return 1;
                case IDOK:
                    EndDialog(w, 1);
                    return 1;
                case IDCANCEL:
                    // Closing the dialog ends it with 0 and withdraws nothing; pending tests go on
                    // being followed the next time it opens.
                    EndDialog(w, 0);
                    return 1;
            }
            return 0;
    }
    return 0;
}

intptr_t TestMessageDialog(Window* owner, const std::string& connectionName) {
    // The const_cast only fits the parameter slot; Init reads the name through a const pointer and
    // copies it.
    return DialogBox(owner, kTemplate, TestMessageProc, const_cast<std::string*>(&connectionName));
}

void TestMessageHook(Window* owner, const std::string& connectionName) {
    TestMessageDialog(owner, connectionName);
}

extern "C" __attribute__((visibility("default"))) intptr_t TestMessageDlgProc(struct Window* w,
                                                                              const VelmEvent* ce) {
    // The C event is copied field by field into the C++ Event that TestMessageProc takes.
    if (!ce) return 0;
    Event e;
    e.msg = ce->msg;
    e.id = ce->id;
    e.code = ce->code;
    e.param = ce->param;
    e.param2 = ce->param2;
    e.row = ce->row;
    e.col = ce->col;
    std::string name;
    if (e.msg == UI_INIT) {
        // The C callers' parameter is the connection name as text.
        if (ce->param) name = reinterpret_cast<const char*>(ce->param);
        // The local string lives until TestMessageProc returns, and Init copies it before then.
        e.param = reinterpret_cast<intptr_t>(&name);
    }
    return TestMessageProc(w, e);
}
