// The account editor (DIALOG_USERINFO).
#include "users/account_editor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/loaded_settings.h"
#include "config/settings.h"
#include "users/account_names.h"
#include "users/credits.h"
#include "users/usage.h"

namespace {

// Pairs each web-menu drop-down entry with the code stored in the record; an entry's position in
// kWebMenu is its drop-down index.
struct WebMenuItem {
    const char* text;
    unsigned char code;
};
// Init adds these entries in this order and Confirm maps the selection back by index, clamping to
// 0..4, so that bound of 5 must follow this table's length.
const WebMenuItem kWebMenu[] = {
    {"All Options Enabled", USER_WEBMENU_ALL},
    {"Text SMS Only", USER_WEBMENU_TEXT_SMS},
    {"SMS, MMS Only", USER_WEBMENU_SMS_MMS},
    {"SMS, WAP Multimedia Only", USER_WEBMENU_SMS_WAPMM},
    {"SMS, MMS, WAP MM Only", USER_WEBMENU_SMS_MMS_WAPMM},
};

// The character set items and what each stores: SMSCCharset, and SMSCCharsetDefault "Yes".
struct CharsetItem {
    // Text shown in the charset drop-down.
    const char* text;
    const char* charset;  // "" for the gateway's default
    // True only for the second iso-8859-1 entry, which is the only way the two iso-8859-1 entries
    // differ.
    bool latin1Default;
};
// Init never matches entry 0 (its loop compares only from index 1), so "Default" is the selection
// whenever the stored charset matches no other entry. Confirm clamps to 0..4, which must follow
// this table's length.
const CharsetItem kCharsets[] = {
    {"Default", "", false},
    {"IA5 (GSM)", "IA5", false},
    {"iso-8859-1 (Latin)", "iso-8859-1", false},
    {"iso-8859-1 as Default", "iso-8859-1", true},
    {"iso-8859-15 (Latin-9)", "iso-8859-15", false},
};

// What each check box enables.
struct EnableRule {
    // The check box whose state decides whether the controls are enabled.
    int box;
    // Up to six control ids; unused slots stay zero and are skipped.
    int controls[6];
    // When true the controls are enabled while the box is unchecked: the day and month limit
    // fields are editable only when default limits are off.
    bool inverted;
};
// The speed label and speed text are left out because they depend on two boxes; ApplyEnableRules
// handles them after this table.
const EnableRule kEnableRules[] = {
    {IDC_USER_WEB, {IDC_USER_WEBMENU_LABEL, IDC_USER_WEBMENU, IDC_USER_ADMIN}, false},
    {IDC_USER_SMPP,
     {IDC_USER_SPEED, IDC_USER_TLV, IDC_USER_DATASM, IDC_USER_ASYNC, IDC_USER_CHARSET_LABEL,
      IDC_USER_CHARSET},
     false},
    {IDC_USER_ACCEPT, {IDC_USER_ADDRESSES_LABEL, IDC_USER_ADDRESSES}, false},
    {IDC_USER_DEFAULT_LIMITS,
     {IDC_USER_DAY_LABEL, IDC_USER_DAY, IDC_USER_MONTH_LABEL, IDC_USER_MONTH},
     true},
    {IDC_USER_CREDIT, {IDC_USER_CREDITS_LABEL, IDC_USER_CREDITS, IDC_USER_BALANCE}, false},
};

// Built once on first call as a function-local static, so each dialog opened afterwards uses the
// same layout.
const DialogTemplate& EditorTemplate() {
    static const DialogTemplate tpl = {
        DIALOG_USERINFO,
        "Edit User",
        {
            {Label("User Name:", 22), Edit(IDC_USER_NAME, 30, 0, int(kAccountNameMax))},
            {Label("Password:", 22), Edit(IDC_USER_PASSWORD, 30, UI_PASSWORD, 50)},
            {Label("Full Name:", 22), Edit(IDC_USER_FULLNAME, 40, 0, 100)},
            {GroupBox("Web", 2)},
            {Check(IDC_USER_WEB, "Enable Web Login for this user"),
             Check(IDC_USER_ADMIN, "Enable Admin Access (Edit User Accounts)")},
            {Label("Web Menu Options:", 22, IDC_USER_WEBMENU_LABEL),
             DropDown(IDC_USER_WEBMENU, 30)},
            {GroupBox("SMPP", 4)},
            {Check(IDC_USER_SMPP, "Enable SMPP Login for this user"),
             Check(IDC_USER_ASYNC, "Use SMPP Async Mode")},
            {Check(IDC_USER_SPEED, "Limit speed of receiving messages for this account"),
             Label("# Messages/# Seconds:", 0, IDC_USER_SPEED_LABEL),
             Edit(IDC_USER_SPEED_TEXT, 10, 0, 9)},
            {Check(IDC_USER_TLV, "Use TLV Parameters"), Check(IDC_USER_DATASM, "Use Data_SM PDU")},
            {Label("SMSC Character Set:", 22, IDC_USER_CHARSET_LABEL),
             DropDown(IDC_USER_CHARSET, 30)},
            {Check(IDC_USER_SMTP, "Enable SMTP Login for this user")},
            {GroupBox("Received Messages", 3)},
            {Check(IDC_USER_ACCEPT, "Accept received messages for this user")},
            {Label("Recipient address(es) to route to this user:", 0, IDC_USER_ADDRESSES_LABEL)},
            {Edit(IDC_USER_ADDRESSES, 60, UI_MULTILINE, 32767, 3)},
            {GroupBox("Limits", 5)},
            {Check(IDC_USER_DEFAULT_LIMITS, "Use Default Message Sending Limits for this user")},
            {Label("Max messages per day:", 22, IDC_USER_DAY_LABEL),
             Edit(IDC_USER_DAY, 12, UI_NUMBER, 10), Label("", 20, IDC_USER_DAY_USAGE)},
            {Label("Max messages per month:", 22, IDC_USER_MONTH_LABEL),
             Edit(IDC_USER_MONTH, 12, UI_NUMBER, 10), Label("", 20, IDC_USER_MONTH_USAGE)},
            {Check(IDC_USER_CREDIT, "Enable Credit Balance"), Label("", 24, IDC_USER_BALANCE)},
            {Label("Credits to add:", 22, IDC_USER_CREDITS_LABEL),
             Edit(IDC_USER_CREDITS, 12, 0, 20)},
            {Label("Restrict to IP Address(es):", 22), Edit(IDC_USER_IP, 30, 0, 49)},
            {Label("Forced Sender Address:", 22), Edit(IDC_USER_SENDER, 30, 0, 50)},
            {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        }};
    return tpl;
}

// Per-window state, obtained through DialogState, filled from EditorParam on UI_INIT and used by
// Init and Confirm.
struct Editor {
    // The caller's record; Confirm overwrites it only after the settings were committed.
    UserAccountRecord* record = nullptr;
    // Store handle used by Confirm for the duplicate-name lookup and the store error check.
    int store = 0;
    std::string oldName;        // the name the record had when the dialog opened
    bool limitsLocked = false;  // no gateway-wide limits: the account's own stay as they are
    bool fixedName = false;     // opened where a rename cannot be carried out
    // When set, Confirm writes the credit choice here instead of applying it.
    AccountCredit* deferredCredit = nullptr;
    // Collects what Init loads and what Confirm stages, so that CommitSettings writes all of the
    // account's keys together.
    LoadedSettings loaded;
};

// Lives on AccountEditorDialog's stack and is read only during UI_INIT, while the modal DialogBox
// call is still running.
struct EditorParam {
    UserAccountRecord* record;
    int store;
    bool fixedName;
    AccountCredit* deferredCredit;
};

// Record fields are fixed-size arrays that need not end in a NUL; strnlen stops at size, so a
// 50-byte name filled completely yields 50 characters without reading past the array.
std::string Field(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

// Zero-fills the field and copies at most size - 1 bytes, so the result always ends in a NUL. With
// size 10, a 12-character text keeps its first 9 characters.
void CopyField(char* dst, size_t size, const std::string& text) {
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), std::min(text.size(), size - 1));
}

// ASCII digits only.
bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// Puts the count before the word with no singular form: 1 gives "1 today".
std::string Plural(uint64_t n, const char* what) {
    return std::to_string(n) + " " + what;
}

// A new account has an empty name and so reads the gateway-wide "SMPP" section.
std::string ClientSection(const std::string& name) {
    return name.empty() ? std::string("SMPP") : "SMPPClient - " + name;
}

// A box's controls are enabled when its checked state differs from inverted. Init calls this last,
// and EditorProc calls it after every click other than OK or Cancel.
void ApplyEnableRules(Window* w) {
    for (const EnableRule& rule : kEnableRules) {
        bool on = IsChecked(w, rule.box) != rule.inverted;
        for (int id : rule.controls)
            if (id) Enable(w, id, on);
    }
    // The speed fields need both SMPP login and the speed box.
    bool smpp = IsChecked(w, IDC_USER_SMPP);
    Enable(w, IDC_USER_SPEED_LABEL, smpp && IsChecked(w, IDC_USER_SPEED));
    Enable(w, IDC_USER_SPEED_TEXT, smpp && IsChecked(w, IDC_USER_SPEED));
}

// Fills every control from the record and from the settings, falling back to gateway-wide values
// where the account has none.
void Init(Window* w, Editor* d) {
    const UserAccountRecord& r = *d->record;
    const std::string& path = SmsgwIniPath();
    std::string name = Field(r.name, sizeof r.name);
    // Kept so Confirm can tell a rename and find the credit counter and window size filed under
    // the old name.
    d->oldName = name;
    SetText(w, IDC_USER_NAME, name);
    SetText(w, IDC_USER_PASSWORD, Field(r.password, sizeof r.password));
    SetText(w, IDC_USER_FULLNAME, Field(r.fullName, sizeof r.fullName));
    SetCheck(w, IDC_USER_WEB, r.webLoginDisabled == 0);
    SetCheck(w, IDC_USER_SMPP, r.smppLogin != 0);
    SetCheck(w, IDC_USER_SMTP, r.smtpLogin != 0);
    SetCheck(w, IDC_USER_ACCEPT, r.acceptReceived != 0);

    // A new account has no name yet, so it has no routing line or client section to load.
    if (!name.empty()) {
        std::string routed = LoadSetting(&d->loaded, path, "Inbound SMS Routing", name);
        // The stored routing is shown only when SMPP login or accepting is on. Otherwise the
        // address box stays empty and the accept box keeps the record's flag.
        if ((r.smppLogin || r.acceptReceived) && !routed.empty()) {
            SetCheck(w, IDC_USER_ACCEPT, true);
            SetText(w, IDC_USER_ADDRESSES, routed);
        }
        // Records the account's client section and its async window key in d->loaded so Confirm
        // can stage changes to them.
        LoadSettingsSection(&d->loaded, path, ClientSection(name));
        LoadSetting(&d->loaded, path, "SMPPServerAsyncWindowSize", name);
    }

    // A speed limit is shown and ticked only when SMPP login is on and the stored text begins with
    // a digit.
    std::string speed = Field(r.speedLimit, sizeof r.speedLimit);
    if (r.smppLogin && !speed.empty() && Digit(speed[0])) {
        SetText(w, IDC_USER_SPEED_TEXT, speed);
        SetCheck(w, IDC_USER_SPEED, true);
    }

    // A zero limit means the default applies, so the default box is ticked when either limit is
    // zero. With day 100 and month 0 it is ticked.
    int32_t day = r.maxPerDay, month = r.maxPerMonth;
    std::string defDay = ReadSetting("SMSGW", "DefaultMsgLimitPerDay");
    std::string defMonth = ReadSetting("SMSGW", "DefaultMsgLimitPerMonth");
    SetCheck(w, IDC_USER_DEFAULT_LIMITS, !(day != 0 && month != 0));
    // When either gateway default is missing, the box is forced on and disabled, and Confirm keeps
    // the record's limits.
    d->limitsLocked = defDay.empty() || defMonth.empty();
    if (d->limitsLocked) SetCheck(w, IDC_USER_DEFAULT_LIMITS, true);
    Enable(w, IDC_USER_DEFAULT_LIMITS, !d->limitsLocked);
    // The uint32_t cast shows a negative stored limit in unsigned form: -1 appears as 4294967295.
    SetText(w, IDC_USER_DAY, day != 0 ? std::to_string(uint32_t(day)) : defDay);
    SetText(w, IDC_USER_MONTH, month != 0 ? std::to_string(uint32_t(month)) : defMonth);

    // Zero counts leave the usage labels empty.
    AccountUsage usage = name.empty() ? AccountUsage{} : ReadAccountUsage(name);
    SetText(w, IDC_USER_DAY_USAGE, usage.today ? Plural(usage.today, "today") : "");
    SetText(w, IDC_USER_MONTH_USAGE, usage.month ? Plural(usage.month, "this month") : "");

    bool credit = !name.empty() && HasCreditCounter(name);
    SetCheck(w, IDC_USER_CREDIT, credit);
    // A zero charge is used here to read the balance without changing it.
    if (credit)
        SetText(w, IDC_USER_BALANCE,
                FormatCredits(ChargeCredits(name, 0, nullptr, 0, true)) + " credits");

    // Reads at most 49 bytes, matching the 49 characters Confirm keeps in this 50-byte field.
    SetText(w, IDC_USER_IP, Field(r.ipRestriction, 49));
    SetText(w, IDC_USER_SENDER, Field(r.forcedSender, sizeof r.forcedSender));

    // Stays 0, the first entry, when the record's code matches no entry.
    int menu = 0;
    for (size_t i = 0; i < sizeof kWebMenu / sizeof kWebMenu[0]; ++i) {
        AddItem(w, IDC_USER_WEBMENU, kWebMenu[i].text);
        if (kWebMenu[i].code == r.webMenuOption) menu = int(i);
    }
    SetSelection(w, IDC_USER_WEBMENU, menu);
    // Admin access shows as ticked only while web login is enabled.
    SetCheck(w, IDC_USER_ADMIN, r.webLoginDisabled == 0 && r.adminAccess == USER_ADMIN_ACCESS);

    // Each flag comes from the account's client section, falling back to the gateway's "SMPP"
    // section; for a new account both lookups read "SMPP".
    std::string section = ClientSection(name);
    for (auto [key, id] :
         {std::pair{"UseTLV", IDC_USER_TLV}, std::pair{"UseDataSM", IDC_USER_DATASM}}) {
        std::string v = ReadSetting(section, key);
        if (v.empty()) v = ReadSetting("SMPP", key);
        SetCheck(w, id, IsYes(v));
    }
    // The account's own window size takes precedence over the SMSGW one; the box is ticked when
    // the chosen value is a nonzero number.
    std::string window = name.empty() ? "" : ReadSetting("SMPPServerAsyncWindowSize", name);
    if (window.empty()) window = ReadSetting("SMSGW", "SMPPServerAsyncWindowSize");
    SetCheck(w, IDC_USER_ASYNC, !window.empty() && ReadNumber(window) != 0);

    std::string charset = ReadSetting(section, "SMSCCharset");
    std::string latinDefault = ReadSetting(section, "SMSCCharsetDefault");
    // When the account has no charset, the default flag is also taken from "SMPP", so the two
    // values always come from the same section.
    if (charset.empty()) {
        charset = ReadSetting("SMPP", "SMSCCharset");
        latinDefault = ReadSetting("SMPP", "SMSCCharsetDefault");
    }
    // Compared case-insensitively, and iso-8859-1 must also match the default flag: "ISO-8859-1"
    // with "Yes" selects entry 3, and with "No" or empty selects entry 2. An empty charset matches
    // no entry from 1 onward and leaves 0.
    int pick = 0;
    for (size_t i = 0; i < sizeof kCharsets / sizeof kCharsets[0]; ++i) {
        AddItem(w, IDC_USER_CHARSET, kCharsets[i].text);
        if (i > 0 && LowerAscii(charset) == LowerAscii(kCharsets[i].charset) &&
            (kCharsets[i].charset != std::string("iso-8859-1") ||
             kCharsets[i].latin1Default == IsYes(latinDefault)))
            pick = int(i);
    }
    SetSelection(w, IDC_USER_CHARSET, pick);
    // Runs after every box has its state, so the enabled controls match the loaded values.
    ApplyEnableRules(w);
}

// The value an account key gets from its candidate: removed when it equals the gateway-wide
// value, else the candidate, an empty one written as the word that overrides the gateway.
std::string OverrideValue(const std::string& candidate, const std::string& gatewayWide,
                          const char* emptyWord) {
    // With candidate "Yes" and gateway "yes", the key is removed; with candidate "" and gateway
    // "Yes", it becomes "No"; with both empty, it is removed.
    if (LowerAscii(candidate) == LowerAscii(gatewayWide)) return {};
    return candidate.empty() ? std::string(emptyWord) : candidate;
}

// Clamps to the largest int32_t: 3000000000 is stored as 2147483647.
int32_t LimitField(Window* w, int id) {
    uint32_t n = ReadNumber(GetText(w, id));
    return n > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(n);
}

// Returns false so checks can end with return Refuse(...); the focus goes to the name field even
// for a store error.
bool Refuse(Window* w, const std::string& text) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
    SetFocus(w, IDC_USER_NAME);
    return false;
}

// Builds a fresh record from zero, validates the name, applies or defers the credit, stages the
// settings and commits them. Only then is the caller's record replaced; a false result leaves the
// dialog open.
bool Confirm(Window* w, Editor* d) {
    const std::string& path = SmsgwIniPath();
    UserAccountRecord r;
    std::memset(&r, 0, sizeof r);
    // With fixedName the name field is ignored and the old name is used.
    std::string name = d->fixedName ? d->oldName : GetText(w, IDC_USER_NAME);

    // A name the account already had is kept even when today's rules would refuse it.
    if (name.empty() || name != d->oldName) {
        std::string problem = AccountNameProblem(name);
        if (!problem.empty()) return Refuse(w, problem);
    }
    // Only names that differ beyond ASCII case are looked up, so renaming "bob" to "Bob" skips the
    // duplicate check.
    if (!SameAccountName(name, d->oldName)) {
        UserAccountRecord found;
        if (SMSFindUserRecord(d->store, name.c_str(), &found))
            return Refuse(w, "User " + name + " is already defined.");
        // A lookup that finds nothing may mean the store could not be read, so the store's error
        // is checked before the name is taken as free.
        char why[512];
        if (SMSGetUserFileError(d->store, why, sizeof why))
            return Refuse(w, std::string("The account store cannot be read: ") + why);
    }

    CopyField(r.name, sizeof r.name, name);
    CopyField(r.password, sizeof r.password, GetText(w, IDC_USER_PASSWORD));
    CopyField(r.fullName, sizeof r.fullName, GetText(w, IDC_USER_FULLNAME));
    bool web = IsChecked(w, IDC_USER_WEB), smpp = IsChecked(w, IDC_USER_SMPP);
    r.webLoginDisabled = web ? 0 : 1;
    r.smppLogin = smpp ? 1 : 0;
    r.smtpLogin = IsChecked(w, IDC_USER_SMTP) ? 1 : 0;
    // With the default box ticked, both limits stay zero from the memset, which means the defaults
    // apply.
    if (d->limitsLocked) {
        // The limits could not be edited: keep what the account had.
        r.maxPerDay = d->record->maxPerDay;
        r.maxPerMonth = d->record->maxPerMonth;
    } else if (!IsChecked(w, IDC_USER_DEFAULT_LIMITS)) {
        r.maxPerDay = LimitField(w, IDC_USER_DAY);
        r.maxPerMonth = LimitField(w, IDC_USER_MONTH);
    }

    AccountCredit credit;
    credit.limited = IsChecked(w, IDC_USER_CREDIT);
    // Credits to add are parsed only when a counter is wanted.
    if (credit.limited) credit.add = ParseCredits(GetText(w, IDC_USER_CREDITS));
    // For an existing account the counter is filed under the name it had when the dialog opened.
    if (d->deferredCredit)
        *d->deferredCredit = credit;
    else
        ApplyAccountCredit(d->oldName.empty() ? name : d->oldName, credit);

    CopyField(r.ipRestriction, 50, GetText(w, IDC_USER_IP).substr(0, 49));
    CopyField(r.forcedSender, sizeof r.forcedSender, GetText(w, IDC_USER_SENDER));
    int menu = GetSelection(w, IDC_USER_WEBMENU);
    // The bound 5 is kWebMenu's length; an out-of-range selection stores the first entry's code.
    r.webMenuOption = kWebMenu[menu >= 0 && menu < 5 ? menu : 0].code;
    // Admin access is stored only together with web login.
    r.adminAccess = web && IsChecked(w, IDC_USER_ADMIN) ? USER_ADMIN_ACCESS : 0;

    // The speed limit is stored only with SMPP login and the speed box, cut to 9 characters, and
    // only when it begins with a digit; otherwise the field stays zero.
    if (smpp && IsChecked(w, IDC_USER_SPEED)) {
        std::string speed = GetText(w, IDC_USER_SPEED_TEXT).substr(0, 9);
        if (!speed.empty() && Digit(speed[0])) CopyField(r.speedLimit, sizeof r.speedLimit, speed);
    }

    bool accept = IsChecked(w, IDC_USER_ACCEPT);
    r.acceptReceived = accept ? 1 : 0;
    // An unticked accept box stages an empty routing value.
    StageSetting(&d->loaded, path, "Inbound SMS Routing", name,
                 accept ? GetText(w, IDC_USER_ADDRESSES) : std::string());

    // The name has passed validation here, so the section is always the account's own client
    // section.
    std::string section = "SMPPClient - " + name;
    auto gateway = [](const char* key) { return ReadSetting("SMPP", key); };
    // A ticked box gives "Yes" and an unticked one gives ""; OverrideValue turns the empty value
    // into "No" unless the gateway value is also empty.
    StageSetting(&d->loaded, path, section, "UseTLV",
                 OverrideValue(IsChecked(w, IDC_USER_TLV) ? "Yes" : "", gateway("UseTLV"), "No"));
    StageSetting(
        &d->loaded, path, section, "UseDataSM",
        OverrideValue(IsChecked(w, IDC_USER_DATASM) ? "Yes" : "", gateway("UseDataSM"), "No"));
    // The bound 5 is kCharsets's length.
    int cs = GetSelection(w, IDC_USER_CHARSET);
    const CharsetItem& item = kCharsets[cs >= 0 && cs < 5 ? cs : 0];
    StageSetting(&d->loaded, path, section, "SMSCCharset",
                 OverrideValue(item.charset, gateway("SMSCCharset"), "Default"));
    StageSetting(
        &d->loaded, path, section, "SMSCCharsetDefault",
        OverrideValue(item.latin1Default ? "Yes" : "", gateway("SMSCCharsetDefault"), "No"));

    // Ticked uses the gateway size when that is nonzero, else "5"; unticked uses "0". The value is
    // cleared when it equals the gateway's or when both are zero: with g "10" and the box ticked,
    // the candidate "10" is cleared.
    std::string g = ReadSetting("SMSGW", "SMPPServerAsyncWindowSize");
    std::string candidate = IsChecked(w, IDC_USER_ASYNC)
                                ? (!g.empty() && ReadNumber(g) != 0 ? g : std::string("5"))
                                : std::string("0");
    if (LowerAscii(candidate) == LowerAscii(g) ||
        (ReadNumber(g) == 0 && ReadNumber(candidate) == 0))
        candidate.clear();
    // The account's own window size is the one it had under its old name: a rename keeps it.
    std::string e =
        ReadSetting("SMPPServerAsyncWindowSize", d->oldName.empty() ? name : d->oldName);
    // An existing nonzero size of the account's own survives a nonzero candidate. With e "20", g
    // "0" and the box ticked, the candidate "5" is dropped and 20 is kept, restaged under the new
    // name after a rename.
    if (e.empty() || ReadNumber(e) == 0 || ReadNumber(candidate) == 0)
        StageSetting(&d->loaded, path, "SMPPServerAsyncWindowSize", name, candidate);
    else if (!SameAccountName(name, d->oldName))
        StageSetting(&d->loaded, path, "SMPPServerAsyncWindowSize", name, e);

    // On failure nothing is copied into the caller's record and the dialog stays open.
    if (!CommitSettings(&d->loaded)) {
        MessageBox(w,
                   "The account's settings could not be saved: " + LastSettingsWriteFailure() + ".",
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    // Done last, so the caller sees a changed record only when the settings were saved.
    std::memcpy(d->record, &r, sizeof r);
    return true;
}

// Returns 1 for the clicks it handles and 0 otherwise.
intptr_t EditorProc(Window* w, const Event& e) {
    Editor* d = DialogState<Editor>(w, e);
    switch (e.msg) {
        case UI_INIT: {
            // Copies the parameters before Init, which needs the record and fixedName.
            auto* p = static_cast<EditorParam*>(GetDialogParam(w));
            d->record = p->record;
            d->store = p->store;
            d->fixedName = p->fixedName;
            d->deferredCredit = p->deferredCredit;
            Init(w, d);
            // The name's settings and the record must stay together: where the caller keeps
            // the old name, the name cannot be edited.
            if (d->fixedName) Enable(w, IDC_USER_NAME, false);
            return 0;
        }
        case UI_COMMAND:
            if (e.code == UI_CLICKED) {
                if (e.id == IDOK) {
                    // A refused Confirm keeps the dialog open for correction.
                    if (Confirm(w, d)) EndDialog(w, 1);
                    return 1;
                }
                if (e.id == IDCANCEL) {
                    EndDialog(w, 0);
                    return 1;
                }
                // Any other click, such as a check box, re-evaluates which controls are enabled.
                ApplyEnableRules(w);
            }
            return 0;
    }
    return 0;
}

}  // namespace

// Credits are added as a negative charge in thousandths: add 1500 charges -1500, raising the
// balance by 1.5 credits. Turning the limit off deletes the counter.
void ApplyAccountCredit(const std::string& account, const AccountCredit& credit) {
    if (credit.limited) {
        CreateCreditCounter(account);
        if (credit.add != 0) ChargeCredits(account, -credit.add, nullptr, 0, false);
    } else {
        DeleteCreditCounter(account);
    }
}

// p is valid for the whole modal DialogBox call. The result is the value EndDialog gave: 1 for OK
// and 0 for Cancel.
intptr_t AccountEditorDialog(Window* owner, UserAccountRecord* record, int storeHandle,
                             bool fixedName, AccountCredit* deferredCredit) {
    EditorParam p{record, storeHandle, fixedName, deferredCredit};
    return DialogBox(owner, EditorTemplate(), EditorProc, &p);
}
