// DIALOG_SMPPSERVER: the SMPP server's options, written on OK (keys whose value changed only).
#include "web/smppserver_dialog.h"

#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "connections/smppadv_dialog.h"
#include "platform/ini.h"

namespace {

// The SMPP server offers the first five character sets of an SMPP connection's list.
constexpr int kCharsetCount = 5;

const DialogTemplate kTemplate = {
    "DIALOG_SMPPSERVER",
    "SMPP Server Configuration Options",
    {
        {Check(IDC_SMPPSRV_TLV, "Use TLV parameters for port numbers and segmentation")},
        {Label("SMSC Character Set:"), DropDown(IDC_SMPPSRV_CHARSET, 24)},
        {Label("Enquire Link Timeout:"), Edit(IDC_SMPPSRV_ENQUIRE, 8, 0, 9), Label("seconds")},
        {Label("Max Connections Per Client:"), Edit(IDC_SMPPSRV_MAXCONN, 8, 0, 9)},
        {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
    },
};

// A written key: section, key, value ("" removes it).
struct Key {
    const char* section;
    const char* key;
    std::string value;
};
using Keys = std::vector<Key>;

// Save compares each key against this, so a key is written only when its field differs from what
// was loaded or last saved.
struct State {
    Keys baseline;  // what the fields would write as they stood when the dialog opened
};

// Only spaces and tabs are stripped, at both ends; a blank field gives "".
std::string Trimmed(Window* w, int id) {
    std::string t = GetText(w, id);
    size_t b = t.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return t.substr(b, t.find_last_not_of(" \t") - b + 1);
}

Keys KeysFromFields(Window* w) {
    // No selection (-1) or an index past the offered sets falls back to the first set, so
    // kSmppCharsets is never read out of range.
    int cs = GetSelection(w, IDC_SMPPSRV_CHARSET);
    if (cs < 0 || cs >= kCharsetCount) cs = 0;
    // The order of these keys must stay fixed, because Save pairs now[i] with baseline[i] by
    // index. An unchecked TLV box gives "", which removes UseTLV.
    return {
        {"SMPP", "UseTLV", IsChecked(w, IDC_SMPPSRV_TLV) ? "Yes" : ""},
        {"SMPP", "SMSCCharset", kSmppCharsets[cs].charset},
        {"SMPP", "SMSCCharsetDefault", kSmppCharsets[cs].isDefault},
        {"SMSGW", "SMPPServerEnquireLink", Trimmed(w, IDC_SMPPSRV_ENQUIRE)},
        {"SMSGW", "SMPPServerMaxConnectionsPerUser", Trimmed(w, IDC_SMPPSRV_MAXCONN)},
    };
}

void Load(Window* w, State* s) {
    SetCheck(w, IDC_SMPPSRV_TLV, IsYes(ReadSetting("SMPP", "UseTLV")));
    // The list is filled before the selection is set, since SetSelection picks among the items
    // just added.
    for (int i = 0; i < kCharsetCount; ++i) AddItem(w, IDC_SMPPSRV_CHARSET, kSmppCharsets[i].item);
    SetSelection(w, IDC_SMPPSRV_CHARSET,
                 SmppCharsetIndex(ReadSetting("SMPP", "SMSCCharset"),
                                  ReadSetting("SMPP", "SMSCCharsetDefault"), kCharsetCount));
    std::string enquire = ReadSetting("SMSGW", "SMPPServerEnquireLink");
    SetText(w, IDC_SMPPSRV_ENQUIRE, enquire.empty() ? "120" : enquire);
    std::string maxConn = ReadSetting("SMSGW", "SMPPServerMaxConnectionsPerUser");
    SetText(w, IDC_SMPPSRV_MAXCONN, ReadNumber(maxConn) == 0 ? "4" : maxConn);
    // Taken after the shown defaults of 120 and 4 are filled in, so an OK that leaves them
    // untouched writes no key for them.
    s->baseline = KeysFromFields(w);
}

// An empty text counts as digits, so a blank field passes and writes "", which removes its key.
bool IsDigits(const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
}

bool Save(Window* w, State* s) {
    const std::pair<int, const char*> numbers[] = {
        {IDC_SMPPSRV_ENQUIRE, "The enquire link timeout must be a number of seconds"},
        {IDC_SMPPSRV_MAXCONN, "The maximum number of connections per client must be a number"},
    };
    for (const auto& [id, message] : numbers) {
        if (!IsDigits(Trimmed(w, id))) {
            MessageBox(w, message, kProgramTitle, MB_OK | MB_ICONERROR);
            SetFocus(w, id);
            return false;
        }
    }
    Keys now = KeysFromFields(w);
    SettingsBatch batch;
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i].value != s->baseline[i].value)
            batch.Write(now[i].section, now[i].key, now[i].value);
    // With nothing changed, nothing is written and the dialog simply closes. A failed commit
    // leaves the baseline as it was, so the next OK tries the same writes again.
    if (!batch.changes.empty() && !batch.Commit()) {
        MessageBox(w, "The SMPP server options could not be saved: " + LastSettingsWriteFailure(),
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    s->baseline = now;
    return true;
}

}  // namespace

const DialogTemplate& SmppServerTemplate() {
    return kTemplate;
}

intptr_t SmppServerProc(Window* w, const Event& e) {
    State* s = DialogState<State>(w, e);
    if (e.msg == UI_INIT) {
        Load(w, s);
        return 1;
    }
    if (e.msg == UI_COMMAND && e.id == IDOK) {
        // A failed check or write keeps the dialog open.
        if (Save(w, s)) EndDialog(w, IDOK);
        return 1;
    }
    return 0;
}

intptr_t SmppServerOptionsDialog(Window* owner) {
    return DialogBox(owner, kTemplate, SmppServerProc);
}
