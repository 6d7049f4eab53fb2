// DIALOG_ALERT: the alert settings with their enabling rules, the checks and keys of OK, and the
// test mail.
#include "alerts/alert_dialog.h"

#include <utility>
#include <vector>

#include "alerts/alert_mail.h"
#include "alerts/mmsc_alert.h"
#include "config/loaded_settings.h"
#include "config/settings.h"
#include "service/service.h"
#include "ui/wait.h"

namespace {

// Every key this dialog reads and writes lives under this one section of the file that
// SmsgwIniPath names.
constexpr const char* kSection = "SMSGW";
// This is the character limit for the From, server, user and password edits; the recipients edit
// has none, since it holds a comma-separated list.
constexpr int kFieldLimit = 149;

// It keeps its defaults (no TLS table, IsMmscActive for the MMSC check, an empty HELO name) until
// SetAlertDialogEnv replaces it; SendTest and SendByMmsc read it on each press.
AlertDialogEnv g_env;

// Every alert control "Enable E-Mail System Alerts" switches, labels included; the threshold
// pair follows its own rule.
const int kAlertControls[] = {
    IDC_ALERT_TO_LABEL,     IDC_ALERT_TO,         IDC_ALERT_FROM_LABEL, IDC_ALERT_FROM,
    IDC_ALERT_SERVER_LABEL, IDC_ALERT_SERVER,     IDC_ALERT_PORT_LABEL, IDC_ALERT_PORT,
    IDC_ALERT_SSL,          IDC_ALERT_USER_LABEL, IDC_ALERT_USER,       IDC_ALERT_PASS_LABEL,
    IDC_ALERT_PASS,         IDC_ALERT_INFO,       IDC_ALERT_WARNING,    IDC_ALERT_ERROR,
    IDC_ALERT_QUEUE,        IDC_ALERT_TEST,
};

using KeyValues = std::vector<std::pair<const char*, std::string>>;

// DialogState fetches this per dialog. Load fills both members on UI_INIT and Save reads them on
// OK, so Save relies on Load having run first.
struct AlertState {
    // These are the settings read from the file, and also where Save stages and commits the
    // changed keys.
    LoadedSettings loaded;
    KeyValues baseline;  // the keys as the fields stood when the dialog opened
};

// The number a port field stands for: empty or 0 is the default 25; false for anything that is
// not a port.
bool PortOfField(const std::string& text, unsigned* port) {
    std::string t = text;
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // A string of only zeros, or nothing, means the default: "000" gives 25, while "0025" goes on
    // to ParsePortNumber.
    if (t.find_first_not_of('0') == std::string::npos) {  // "", "0", "000"
        *port = 25;
        return true;
    }
    return ParsePortNumber(t, port);
}

// It cuts blanks and tabs from both ends, so " a@x\t" gives "a@x"; a field of only blanks gives an
// empty string.
std::string Trimmed(Window* w, int id) {
    std::string t = GetText(w, id);
    size_t b = t.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return t.substr(b, t.find_last_not_of(" \t") - b + 1);
}

// The keys as the fields say, in the table's order.
KeyValues KeysFromFields(Window* w) {
    bool enabled = IsChecked(w, IDC_ALERT_ENABLE);
    std::string server = Trimmed(w, IDC_ALERT_SERVER);
    unsigned port = 25;
    // The result is ignored here, so an unparsable port leaves 25. Save rejects such a port
    // through CheckServer before this list is written, and the port is dropped anyway when the
    // server is empty.
    PortOfField(GetText(w, IDC_ALERT_PORT), &port);
    uint32_t threshold = GetNumber(w, IDC_ALERT_THRESHOLD);
    auto onNo = [w](int id) { return IsChecked(w, id) ? std::string() : std::string("No"); };
    // Values are normalized so that an untouched dialog gives the same list again. With enable
    // unchecked the recipient key is empty, which Load reads as alerts off. The port is dropped
    // when there is no server. Each alert kind stores "No" only when unchecked. An unchecked queue
    // box, or a threshold of 0, stores nothing.
    return {
        {"AlertEMailRecip", enabled ? Trimmed(w, IDC_ALERT_TO) : std::string()},
        {"AlertEMailSender", Trimmed(w, IDC_ALERT_FROM)},
        {"AlertEMailSMTPServer", server},
        {"AlertEMailSMTPPort", server.empty() ? std::string() : std::to_string(port)},
        {"AlertEMailSMTPUseSSL", IsChecked(w, IDC_ALERT_SSL) ? "Yes" : ""},
        {"AlertEMailSMTPUser", GetText(w, IDC_ALERT_USER)},
        {"AlertEMailSMTPPass", GetText(w, IDC_ALERT_PASS)},
        {"AlertEMailSendInfo", onNo(IDC_ALERT_INFO)},
        {"AlertEMailSendWarning", onNo(IDC_ALERT_WARNING)},
        {"AlertEMailSendError", onNo(IDC_ALERT_ERROR)},
        {"AlertEMailQueueSize", IsChecked(w, IDC_ALERT_QUEUE) && threshold != 0
                                    ? std::to_string(threshold)
                                    : std::string()},
    };
}

// The enable box switches every control in kAlertControls. The threshold label and edit need both
// boxes, so enable on with queue off leaves the threshold greyed.
void ApplyEnablingRules(Window* w) {
    bool enabled = IsChecked(w, IDC_ALERT_ENABLE);
    for (int id : kAlertControls) Enable(w, id, enabled);
    bool threshold = enabled && IsChecked(w, IDC_ALERT_QUEUE);
    Enable(w, IDC_ALERT_THRESHOLD_LABEL, threshold);
    Enable(w, IDC_ALERT_THRESHOLD, threshold);
}

// Load fills the fields from the file and then records the resulting keys as the baseline that
// Save compares against. This order matters, because ApplyEnablingRules and KeysFromFields read
// the checks set above.
void Load(Window* w, AlertState* s) {
    const std::string& path = SmsgwIniPath();
    auto load = [&](const char* key) { return LoadSetting(&s->loaded, path, kSection, key); };
    std::string recipients = load("AlertEMailRecip");
    // No separate enable key exists: alerts count as enabled exactly when a recipient list is
    // stored.
    SetCheck(w, IDC_ALERT_ENABLE, !recipients.empty());
    SetText(w, IDC_ALERT_TO, recipients);
    SetText(w, IDC_ALERT_FROM, load("AlertEMailSender"));
    SetText(w, IDC_ALERT_SERVER, load("AlertEMailSMTPServer"));
    uint32_t port = ReadNumber(load("AlertEMailSMTPPort"));
    // A port that reads as 0 is shown as the default 25.
    SetNumber(w, IDC_ALERT_PORT, port == 0 ? 25 : port);
    SetCheck(w, IDC_ALERT_SSL, IsYes(load("AlertEMailSMTPUseSSL")));
    SetText(w, IDC_ALERT_USER, load("AlertEMailSMTPUser"));
    SetText(w, IDC_ALERT_PASS, load("AlertEMailSMTPPass"));
    // Missing means Yes: only an explicit "No" turns a kind of alert off.
    auto yesByDefault = [&](const char* key) {
        std::string v = load(key);
        return v.empty() || IsYes(v);
    };
    SetCheck(w, IDC_ALERT_INFO, yesByDefault("AlertEMailSendInfo"));
    SetCheck(w, IDC_ALERT_WARNING, yesByDefault("AlertEMailSendWarning"));
    SetCheck(w, IDC_ALERT_ERROR, yesByDefault("AlertEMailSendError"));
    uint32_t threshold = ReadNumber(load("AlertEMailQueueSize"));
    SetCheck(w, IDC_ALERT_QUEUE, threshold != 0);
    // The threshold edit is filled only for a nonzero value; a 0 just leaves the queue box
    // unchecked.
    if (threshold != 0) SetNumber(w, IDC_ALERT_THRESHOLD, threshold);
    ApplyEnablingRules(w);
    // The baseline is taken after the fields have normalized the values. So a stored value that
    // the fields show differently, such as port "0" shown as 25, is not counted as a change on OK.
    s->baseline = KeysFromFields(w);
}

// It reports text as an error, focuses the field at fault and returns false, so every validator
// can end with return FieldError(...).
bool FieldError(Window* w, const std::string& text, int focus) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
    SetFocus(w, focus);
    return false;
}

// "Send Alerts To:" and "Send Alerts From:": present, with "@", and safe to send.
bool CheckAddresses(Window* w) {
    // The bool marks a list: To is split at commas, while From is taken whole. For example, To
    // "a@x, b" passes the first "@" test, splits into "a@x" and "b", and "b" is then reported as
    // invalid.
    const std::pair<int, bool> fields[] = {{IDC_ALERT_TO, true}, {IDC_ALERT_FROM, false}};
    for (const auto& [id, list] : fields) {
        std::string text = Trimmed(w, id);
        if (text.empty() || text.find('@') == std::string::npos)
            return FieldError(w, "Field is required", id);
        std::vector<std::string> addresses =
            list ? SplitRecipients(text) : std::vector<std::string>{text};
        for (const std::string& a : addresses) {
            if (a.find('@') == std::string::npos)
                return FieldError(w, "Invalid e-mail address:  " + a, id);
            if (const char* why = AddressProblem(a))
                return FieldError(w, "Invalid e-mail address:  " + a + " (" + why + ")", id);
        }
    }
    return true;
}

// The server and port as the test and the gateway use them.
bool CheckServer(Window* w, std::string* server, unsigned* port) {
    *server = Trimmed(w, IDC_ALERT_SERVER);
    // An empty server passes. It selects the MMSC route in SendTest and skips the port check
    // below, leaving *port at the caller's value.
    if (server->find_first_of(" \t\r\n") != std::string::npos)
        return FieldError(w, "Invalid SMTP server address", IDC_ALERT_SERVER);
    if (!server->empty() && !PortOfField(GetText(w, IDC_ALERT_PORT), port))
        return FieldError(w, "Invalid Port Number", IDC_ALERT_PORT);
    // The login goes into the configuration file and into SMTP commands as one line each.
    for (int id : {IDC_ALERT_USER, IDC_ALERT_PASS})
        if (GetText(w, id).find_first_of("\r\n") != std::string::npos)
            return FieldError(w, "A line break is not allowed here", id);
    return true;
}

// Save validates the fields, then stages only the keys whose value differs from the baseline entry
// at the same index. Both lists come from KeysFromFields, so their order and length match. A false
// result keeps the dialog open.
bool Save(Window* w, AlertState* s) {
    std::string server;
    unsigned port = 25;
    // Addresses are checked only when alerts are enabled. Server, port and login are always
    // checked, because their keys are stored either way.
    if (IsChecked(w, IDC_ALERT_ENABLE) && !CheckAddresses(w)) return false;
    if (!CheckServer(w, &server, &port)) return false;
    bool number = true;
    // number stays true unless GetNumber clears it. An unchecked box or an empty threshold is not
    // parsed at all. The edit allows ten characters, which is the length of 4294967295.
    if (IsChecked(w, IDC_ALERT_QUEUE) && !Trimmed(w, IDC_ALERT_THRESHOLD).empty())
        GetNumber(w, IDC_ALERT_THRESHOLD, &number);
    if (!number)
        return FieldError(w, "Queue Size Alert Threshold must be a number from 0 to 4294967295",
                          IDC_ALERT_THRESHOLD);
    KeyValues now = KeysFromFields(w);
    const std::string& path = SmsgwIniPath();
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i].second != s->baseline[i].second)
            StageSetting(&s->loaded, path, kSection, now[i].first, now[i].second);
    // Staging alone writes nothing. The commit is the step that can fail, and then the dialog
    // stays open and shows the reason.
    if (!CommitSettings(&s->loaded)) {
        MessageBox(w,
                   "Unable to save the alert settings in " + path + "\r\n\r\n" +
                       LastSettingsWriteFailure(),
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// This is the progress callback for SendSmtpMail: each dialogue line goes to PostProgress. The
// context is unused, since SendTest passes null.
void PostLine(void*, const std::string& line) {
    PostProgress(line);
}

void SendByMmsc(Window* w, const std::vector<std::string>& recipients, const std::string& sender) {
    // A hook set through SetAlertDialogEnv takes precedence; otherwise IsMmscActive answers.
    bool (*running)() = g_env.mmscRunning ? g_env.mmscRunning : IsMmscActive;
    if (!running()) {
        MessageBox(w,
                   "If an SMTP Server is not defined, e-mail alerts can only be sent when the "
                   "MMSC Service is active",
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return;
    }
    // One number per file over the whole run, so that no file of an earlier press is replaced
    // before the service has sent it.
    static unsigned counter = 0;
    // One time is taken for all the files of a press, so every recipient's file carries the same
    // Date line.
    MailTime t = LocalMailTime();
    std::string dir = MmscOutDirectory();
    // File names continue across presses: one recipient on the first press and two on the second
    // give ALERTTEST1.RFC, then ALERTTEST2.RFC and ALERTTEST3.RFC.
    for (const std::string& r : recipients) {
        std::string failed =
            WriteMmscAlertFile(dir, "ALERTTEST" + std::to_string(++counter) + ".RFC",
                               MmscAlertFileText(r, sender, t, kTestAlertSubject, kTestAlertBody));
        // A non-empty result is the path that could not be written. The loop stops there, and the
        // files already written stay for the service.
        if (!failed.empty()) {
            MessageBox(w, failed, "Unable to create file", MB_OK | MB_ICONERROR);
            return;
        }
        MessageBox(w, "Message queued for sending", kProgramTitle, MB_OK | MB_ICONINFORMATION);
    }
}

void SendTest(Window* w) {
    // These are the same checks OK uses, so a test runs only on values that could be saved. An
    // empty server then turns the test into the MMSC route.
    if (!CheckAddresses(w)) return;
    SmtpJob job;
    if (!CheckServer(w, &job.server, &job.port)) return;
    job.recipients = SplitRecipients(Trimmed(w, IDC_ALERT_TO));
    job.sender = Trimmed(w, IDC_ALERT_FROM);
    if (job.server.empty()) {
        SendByMmsc(w, job.recipients, job.sender);
        return;
    }
    job.useSsl = IsChecked(w, IDC_ALERT_SSL);
    job.user = GetText(w, IDC_ALERT_USER);
    job.password = GetText(w, IDC_ALERT_PASS);
    job.heloName = g_env.heloName;
    job.message = AlertMessageBlock(job.sender, job.recipients, LocalMailTime(), kTestAlertSubject,
                                    kTestAlertBody);
    // An injected table is used first. Otherwise the library is loaded only when SSL is checked,
    // and without SSL a null table is passed.
    const SmtpTls* tls = g_env.tls ? g_env.tls : job.useSsl ? LoadSmtpTls() : nullptr;
    // SendSmtpMail blocks until the dialogue ends, so the cursor is restored right after it and
    // before the result box.
    int previous = ShowWaitCursor();
    SmtpOutcome out = SendSmtpMail(job, tls, PostLine, nullptr, g_env.timeouts);
    RestoreCursor(previous);
    MessageBox(w, out.message, kProgramTitle, MB_OK | (out.ok ? MB_ICONINFORMATION : MB_ICONERROR));
}

}  // namespace

void SetAlertDialogEnv(const AlertDialogEnv& env) {
    // The whole struct is copied, so later changes to the caller's env have no effect; the next
    // SendTest uses the new values.
    g_env = env;
}

const DialogTemplate& AlertDialogTemplate() {
    // The template is built once, on the first call. Each inner list is one row of controls, and
    // the ids match kAlertControls and the threshold pair.
    static const DialogTemplate tpl{
        "DIALOG_ALERT",
        "E-Mail System Alerts",
        {
            {Check(IDC_ALERT_ENABLE, "Enable E-Mail System Alerts")},
            {Label("Send Alerts To:", 0, IDC_ALERT_TO_LABEL), Edit(IDC_ALERT_TO, 40, UI_FILL)},
            {Label("Send Alerts From:", 0, IDC_ALERT_FROM_LABEL),
             Edit(IDC_ALERT_FROM, 40, 0, kFieldLimit)},
            {Label("SMTP Server Address:", 0, IDC_ALERT_SERVER_LABEL),
             Edit(IDC_ALERT_SERVER, 30, 0, kFieldLimit)},
            // No length limit: leading zeros are part of a valid port.
            {Label("SMTP Port:", 0, IDC_ALERT_PORT_LABEL), Edit(IDC_ALERT_PORT, 6),
             Check(IDC_ALERT_SSL, "Use SSL/TLS")},
            {Label("SMTP User Name:", 0, IDC_ALERT_USER_LABEL),
             Edit(IDC_ALERT_USER, 24, 0, kFieldLimit)},
            {Label("SMTP Password:", 0, IDC_ALERT_PASS_LABEL),
             Edit(IDC_ALERT_PASS, 24, UI_PASSWORD, kFieldLimit)},
            {Check(IDC_ALERT_INFO, "Enable Informational Alerts")},
            {Check(IDC_ALERT_WARNING, "Enable Warning Alerts")},
            {Check(IDC_ALERT_ERROR, "Enable Error Alerts")},
            {Check(IDC_ALERT_QUEUE, "Enable Message Queue Size Alert")},
            {Label("Queue Size Alert Threshold:", 0, IDC_ALERT_THRESHOLD_LABEL),
             Edit(IDC_ALERT_THRESHOLD, 8, UI_NUMBER, 10)},
            {Button(IDC_ALERT_TEST, "Send Test E-Mail Message")},
            {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        }};
    return tpl;
}

intptr_t AlertDialogProc(Window* w, const Event& e) {
    // s is null until the dialog's state exists, and command events are ignored until then.
    AlertState* s = DialogState<AlertState>(w, e);
    if (e.msg == UI_INIT) {
        Load(w, s);
        return 0;
    }
    if (e.msg != UI_COMMAND || s == nullptr) return 0;
    switch (e.id) {
        // Checking either box while alerts are enabled also checks warning alerts; the enabled
        // states are then recomputed.
        case IDC_ALERT_ENABLE:
        case IDC_ALERT_QUEUE:
            // Queue size alerts are sent as warnings.
            if (IsChecked(w, IDC_ALERT_ENABLE) && IsChecked(w, IDC_ALERT_QUEUE))
                SetCheck(w, IDC_ALERT_WARNING, true);
            ApplyEnablingRules(w);
            return 1;
        case IDC_ALERT_WARNING:
            // Unchecking warnings while the queue box is checked is undone with a notice. This
            // test does not look at the enable box.
            if (!IsChecked(w, IDC_ALERT_WARNING) && IsChecked(w, IDC_ALERT_QUEUE)) {
                MessageBox(w, "Warning alerts must be enabled to support queue size alerts",
                           kProgramTitle, MB_OK | MB_ICONWARNING);
                SetCheck(w, IDC_ALERT_WARNING, true);
            }
            return 1;
        case IDC_ALERT_TEST:
            // Only a click sends; other notifications from the button are ignored.
            if (e.code == UI_CLICKED) SendTest(w);
            return 1;
        case IDOK:
            // A failed Save leaves the dialog open with the field at fault focused.
            if (Save(w, s)) EndDialog(w, 1);
            return 1;
        case IDCANCEL:
            EndDialog(w, 0);
            return 1;
    }
    return 0;
}

intptr_t AlertDialog(Window* owner) {
    return DialogBox(owner, AlertDialogTemplate(), AlertDialogProc, nullptr);
}

void ManageAlerts(Window* owner) {
    AlertDialog(owner);
}
