// The SMPP advanced options dialog: loads the advanced keys from the descriptor and the stored
// section, applies the enabling rules, checks the session counts and returns what changed.
#include "connections/smppadv_dialog.h"

#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/routing_group.h"

namespace {

// Check boxes stored as "Yes" or empty, ticked when the value is a Yes value.
struct Flag {
    // The control id; key names the setting it is loaded from and saved to. kTonNpi reuses the
    // same pairing for edit fields.
    int id;
    const char* key;
};
// Load ticks these five in a loop. Save writes the same keys one by one, in its own order among
// the other keys, so a key added here must be added to Save as well.
const Flag kFlags[] = {
    {IDC_ADV_WDP, "WDPAdaptation"}, {IDC_ADV_TLV, "UseTLV"},
    {IDC_ADV_DATASM, "UseDataSM"},  {IDC_ADV_TRANSCEIVER, "ReceiveSingleConnection"},
    {IDC_ADV_GSMPACK, "GSMPack"},
};

// Edits stored as typed.
const Flag kTonNpi[] = {
    {IDC_ADV_SOURCE_TON, "SourceTON"}, {IDC_ADV_SOURCE_NPI, "SourceNPI"},
    {IDC_ADV_DEST_TON, "DestTON"},     {IDC_ADV_DEST_NPI, "DestNPI"},
    {IDC_ADV_BIND_TON, "BindTON"},     {IDC_ADV_BIND_NPI, "BindNPI"},
};

// Shown when no KeepAlive is stored. Save leaves it out when the field still holds this text and
// nothing was stored, so opening and pressing OK adds no key.
const char* const kKeepAliveDefault = "58";

// descriptor is the in/out text passed as the dialog parameter. name is its connection name, which
// becomes the head of the returned text and selects the stored section to compare against.
struct AdvDialog {
    std::string* descriptor = nullptr;
    std::string name;
    std::string reRoute;  // the value read, kept while the box stays ticked
};

// Works only from the current check boxes, so it can be called after any toggle. In transceiver
// mode one session both sends and receives, so the receiver count is disabled and Save forces it
// to 1.
void ApplyEnabling(Window* w) {
    bool ems = IsChecked(w, IDC_ADV_EMS);
    Enable(w, IDC_ADV_EMS_LABEL, ems);
    Enable(w, IDC_ADV_EMS_TYPE, ems);
    bool async = IsChecked(w, IDC_ADV_ASYNC);
    Enable(w, IDC_ADV_WINDOW_LABEL, async);
    Enable(w, IDC_ADV_WINDOW, async);
    bool transceiver = IsChecked(w, IDC_ADV_TRANSCEIVER);
    SetText(w, IDC_ADV_TX_LABEL,
            transceiver ? "# Transceiver Sessions:" : "# Transmitter Sessions");
    Enable(w, IDC_ADV_RX_LABEL, !transceiver);
    Enable(w, IDC_ADV_RX_COUNT, !transceiver);
}

// The character set and the long-message box are reset first, so a name without the SMPP prefix
// shows these defaults.
void Load(Window* w, AdvDialog* d) {
    ClearItems(w, IDC_ADV_CHARSET);
    for (const SmppCharset& c : kSmppCharsets) AddItem(w, IDC_ADV_CHARSET, c.item);
    SetSelection(w, IDC_ADV_CHARSET, 0);
    SetCheck(w, IDC_ADV_LONG_PACKED, false);
    std::string_view name = DescriptorName(*d->descriptor);
    d->name = std::string(name);
    // Only a name whose first 7 characters match "SMPP - " reads settings. Any other name keeps
    // the blank defaults of the template.
    if (name.size() >= 7 && ini::NamesEqual(name.substr(0, 7), "SMPP - ")) {
        ConnectionSettings s = LoadConnectionSettings(*d->descriptor);
        for (const Flag& f : kFlags) SetCheck(w, f.id, IsYes(SettingValue(s, f.key)));
        d->reRoute = SettingValue(s, "ReRouteReceived");
        SetCheck(w, IDC_ADV_REROUTE, !d->reRoute.empty());
        std::string ems = SettingValue(s, "EMSServiceType");
        SetCheck(w, IDC_ADV_EMS, !ems.empty());
        SetText(w, IDC_ADV_EMS_TYPE, ems.empty() ? "WEMT" : ems);
        // The box is the inverse of LongSMSAlt: empty or "No" ticks it, and only a Yes value
        // clears it.
        SetCheck(w, IDC_ADV_LONG_PACKED, !IsYes(SettingValue(s, "LongSMSAlt")));
        for (const Flag& f : kTonNpi) SetText(w, f.id, SettingValue(s, f.key));
        std::string keepAlive = SettingValue(s, "KeepAlive");
        SetText(w, IDC_ADV_KEEPALIVE, keepAlive.empty() ? kKeepAliveDefault : keepAlive);
        std::string tx = SettingValue(s, "TransmitterCount");
        SetText(w, IDC_ADV_TX_COUNT, tx.empty() ? "1" : tx);
        std::string rx = SettingValue(s, "ReceiverCount");
        SetText(w, IDC_ADV_RX_COUNT, rx.empty() ? "1" : rx);
        SetSelection(w, IDC_ADV_CHARSET,
                     SmppCharsetIndex(SettingValue(s, "SMSCCharset"),
                                      SettingValue(s, "SMSCCharsetDefault")));
        std::string window = SettingValue(s, "WindowSize");
        // A window size of "0", empty or non-numeric leaves async mode off and the window field
        // untouched.
        if (ReadNumber(window) != 0) {
            SetCheck(w, IDC_ADV_ASYNC, true);
            SetText(w, IDC_ADV_WINDOW, window);
        }
    }
    ApplyEnabling(w);
}

// Checks and normalises a session count field: blank counts as 1, a non-digit first character
// (after leading spaces) is refused, otherwise the field becomes its leading number.
bool NormaliseCount(Window* w, int id, uint32_t* value) {
    std::string text = GetText(w, id);
    size_t start = text.find_first_not_of(' ');
    // Empty or all spaces. Only spaces are skipped, so a leading tab counts as a non-digit and is
    // refused.
    if (start == std::string::npos) {
        *value = 1;
    } else if (text[start] < '0' || text[start] > '9') {
        MessageBox(w, "# Sessions must be numeric", kProgramTitle, MB_OK | MB_ICONERROR);
        SetFocus(w, id);
        return false;
    } else {
        *value = ReadNumber(std::string_view(text).substr(start));
    }
    // Writes the normalised number back, so "  12x" shows as "12" and blank shows as "1", matching
    // what is saved.
    SetText(w, id, std::to_string(*value));
    return true;
}

// A session count as stored: "1" (the default) is written as empty.
std::string CountValue(uint32_t n) {
    // For example, 1 gives "", 0 gives "0" and 3 gives "3".
    return n == 1 ? std::string() : std::to_string(n);
}

// OK: the checks, then the returned descriptor; false keeps the dialog open.
bool Save(Window* w, AdvDialog* d) {
    uint32_t tx = 1, rx = 1;
    if (!NormaliseCount(w, IDC_ADV_TX_COUNT, &tx)) return false;
    // Done before the receiver field is checked, so junk left in the disabled field cannot block
    // OK. Example: transceiver ticked with tx "0" gives tx 0 and rx 1, which passes the zero
    // check.
    if (IsChecked(w, IDC_ADV_TRANSCEIVER)) SetText(w, IDC_ADV_RX_COUNT, "1");
    if (!NormaliseCount(w, IDC_ADV_RX_COUNT, &rx)) return false;
    // One side may be zero. tx 0 with rx 2 is a receive-only connection, but both zero would leave
    // no session at all.
    if (tx == 0 && rx == 0) {
        MessageBox(w, "# Sessions cannot be zero", kProgramTitle, MB_OK | MB_ICONERROR);
        SetFocus(w, IDC_ADV_TX_COUNT);
        return false;
    }

    // The returned text starts with the name, and each key is appended only when it differs from
    // this stored section.
    StoredSection stored = ReadStoredSection(d->name);
    std::string out = d->name;
    // Gives "Yes" or empty, the same form Load reads back with IsYes.
    auto flag = [&](int id) { return IsChecked(w, id) ? "Yes" : ""; };
    AppendIfChanged(&out, stored, "WDPAdaptation", flag(IDC_ADV_WDP));
    AppendIfChanged(&out, stored, "UseTLV", flag(IDC_ADV_TLV));
    AppendIfChanged(&out, stored, "UseDataSM", flag(IDC_ADV_DATASM));
    std::string reRoute;
    // A ticked box keeps whatever value was read, and writes "Yes" only when none was stored. An
    // unticked box writes empty.
    if (IsChecked(w, IDC_ADV_REROUTE)) reRoute = d->reRoute.empty() ? "Yes" : d->reRoute;
    AppendIfChanged(&out, stored, "ReRouteReceived", reRoute);
    AppendIfChanged(&out, stored, "EMSServiceType",
                    IsChecked(w, IDC_ADV_EMS) ? GetText(w, IDC_ADV_EMS_TYPE) : std::string());
    AppendIfChanged(&out, stored, "ReceiveSingleConnection", flag(IDC_ADV_TRANSCEIVER));
    AppendIfChanged(&out, stored, "GSMPack", flag(IDC_ADV_GSMPACK));
    // The inverse of Load: a ticked box stores "No", an unticked box stores "Yes".
    AppendIfChanged(&out, stored, "LongSMSAlt", IsChecked(w, IDC_ADV_LONG_PACKED) ? "No" : "Yes");
    for (const Flag& f : kTonNpi) AppendIfChanged(&out, stored, f.key, GetText(w, f.id));
    std::string keepAlive = GetText(w, IDC_ADV_KEEPALIVE);
    // The default shown for an empty value is not a change.
    if (!(keepAlive == kKeepAliveDefault && StoredValue(stored, "KeepAlive").empty()))
        AppendIfChanged(&out, stored, "KeepAlive", keepAlive);
    AppendIfChanged(&out, stored, "TransmitterCount", CountValue(tx));
    AppendIfChanged(&out, stored, "ReceiverCount", CountValue(rx));
    // A missing or out-of-range selection falls back to entry 0, "Default", which stores both keys
    // empty.
    int sel = GetSelection(w, IDC_ADV_CHARSET);
    const SmppCharset& cs = kSmppCharsets[sel >= 0 && sel < kSmppCharsetCount ? sel : 0];
    AppendIfChanged(&out, stored, "SMSCCharset", cs.charset);
    AppendIfChanged(&out, stored, "SMSCCharsetDefault", cs.isDefault);
    AppendIfChanged(&out, stored, "WindowSize",
                    IsChecked(w, IDC_ADV_ASYNC) ? GetText(w, IDC_ADV_WINDOW) : std::string());
    *d->descriptor = std::move(out);
    return true;
}

}  // namespace

// Built once on first use and shared by every opening of the dialog.
const DialogTemplate& SmppAdvancedTemplate() {
    static const DialogTemplate tpl{
        "DIALOG_SMPPADV",
        "SMPP Advanced Configuration Options",
        {
            {Check(IDC_ADV_WDP,
                   "Use WDP Adaptation for WAP Push and MMS Notifications (required for CDMA)")},
            {Check(IDC_ADV_TLV, "Use TLV parameters for port numbers and segmentation")},
            {Check(IDC_ADV_DATASM, "Use Data_SM PDU (SMS hubbing)")},
            {Check(IDC_ADV_REROUTE, "Re-Route Received Messages for Outbound Delivery")},
            {Check(IDC_ADV_EMS, "Use WEMT teleservice (CDMA) for EMS Messages"),
             Label("Service Type:", 0, IDC_ADV_EMS_LABEL), Edit(IDC_ADV_EMS_TYPE, 10, 0, 49)},
            {Check(IDC_ADV_TRANSCEIVER,
                   "Send and Receive Messages over the same connection (SMPP Transceiver)")},
            {Check(IDC_ADV_GSMPACK, "Encode text messages with 7-bit packed encoding")},
            {Check(IDC_ADV_LONG_PACKED, "Encode long text messages with 7-bit packed encoding")},
            {GroupBox("Custom TON + NPI Settings (leave blank for defaults)", 3)},
            {Label("Source TON:"), Edit(IDC_ADV_SOURCE_TON, 6, 0, 49), Label("Source NPI:"),
             Edit(IDC_ADV_SOURCE_NPI, 6, 0, 49)},
            {Label("Dest TON:"), Edit(IDC_ADV_DEST_TON, 6, 0, 49), Label("Dest NPI:"),
             Edit(IDC_ADV_DEST_NPI, 6, 0, 49)},
            {Label("Bind TON:"), Edit(IDC_ADV_BIND_TON, 6, 0, 49), Label("Bind NPI:"),
             Edit(IDC_ADV_BIND_NPI, 6, 0, 49)},
            {Label("Keep-alive interval:"), Edit(IDC_ADV_KEEPALIVE, 6, 0, 10), Label("seconds")},
            {Label("# Transmitter Sessions:", 0, IDC_ADV_TX_LABEL),
             Edit(IDC_ADV_TX_COUNT, 5, 0, 10), Label("# Receiver Sessions:", 0, IDC_ADV_RX_LABEL),
             Edit(IDC_ADV_RX_COUNT, 5, 0, 10)},
            {Label("SMSC Character Set:"), DropDown(IDC_ADV_CHARSET, 24)},
            {Check(IDC_ADV_ASYNC, "Enable SMPP Async Mode (windowing)"),
             Label("Window Size (packets):", 0, IDC_ADV_WINDOW_LABEL),
             Edit(IDC_ADV_WINDOW, 5, 0, 10)},
            {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        }};
    return tpl;
}

intptr_t SmppAdvancedProc(Window* w, const Event& e) {
    AdvDialog* d = DialogState<AdvDialog>(w, e);
    switch (e.msg) {
        case UI_INIT:
            d->descriptor = static_cast<std::string*>(GetDialogParam(w));
            Load(w, d);
            return 0;
        case UI_COMMAND:
            // Commands that arrive without dialog state are ignored.
            if (!d) return 0;
            switch (e.id) {
                case IDC_ADV_ASYNC:
                    // Ticking async with a zero or empty window size fills in 5, so the field that
                    // is now enabled holds a usable value. Unticking keeps the text, but Save
                    // stores no window size while the box is clear.
                    if (e.code == UI_CLICKED && IsChecked(w, IDC_ADV_ASYNC) &&
                        ReadNumber(GetText(w, IDC_ADV_WINDOW)) == 0)
                        SetText(w, IDC_ADV_WINDOW, "5");
                    ApplyEnabling(w);
                    return 1;
                case IDC_ADV_EMS:
                case IDC_ADV_TRANSCEIVER:
                    ApplyEnabling(w);
                    return 1;
                case IDOK:
                    // When Save refuses, the dialog stays open with focus on the field at fault.
                    // Ending with 1 is what lets the edited text replace the caller's.
                    if (Save(w, d)) EndDialog(w, 1);
                    return 1;
                case IDCANCEL:
                    EndDialog(w, 0);
                    return 1;
            }
            return 0;
    }
    return 0;
}

// RunDescriptorDialog works on a copy, so Cancel leaves the caller's descriptor unchanged.
intptr_t SmppAdvancedDialog(Window* owner, std::string* descriptor) {
    return RunDescriptorDialog(owner, SmppAdvancedTemplate(), SmppAdvancedProc, descriptor);
}

// Each entry holds the list text, the SMSCCharset value and the SMSCCharsetDefault value. Entries
// 2 and 3 share iso-8859-1 and differ only in the default flag.
const SmppCharset kSmppCharsets[kSmppCharsetCount] = {
    {"Default", "", ""},
    {"IA5 (GSM)", "IA5", ""},
    {"iso-8859-1 (Latin)", "iso-8859-1", ""},
    {"iso-8859-1 as Default", "iso-8859-1", "Yes"},
    {"iso-8859-15 (Latin-9)", "iso-8859-15", ""},
    {"Roman8", "Roman8", ""},
    {"Telstra ASCII 437", "Telstra", ""},
};

// Entries 2 and 3 are settled first by the default flag, and the loop skips them. For example,
// ("iso-8859-1", "Yes") gives 3, ("Roman8", "") gives 5, and an unknown or empty charset gives 0.
// count limits the search and is capped at the table size.
int SmppCharsetIndex(const std::string& charset, const std::string& isDefault, int count) {
    if (ini::NamesEqual(charset, "iso-8859-1")) return IsYes(isDefault) ? 3 : 2;
    for (int i = 1; i < count && i < kSmppCharsetCount; ++i)
        if (i != 2 && i != 3 && ini::NamesEqual(charset, kSmppCharsets[i].charset)) return i;
    return 0;
}
