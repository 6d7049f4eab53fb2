// The operator lookup of the MMS settings dialogs (DIALOG_OPERATORS, "Operator MMS Settings"):
// a country drop-down and an operator drop-down over the support library's operator database;
// the chosen operator's APN, login, password, MMS proxy and MMS server URL go back to the caller.
#include <map>

#include "libs/smsuser/operators.h"
#include "modem/mms_settings.h"

namespace {

// One database entry, copied into owned strings so it outlives the library's callback.
struct OperatorRow {
    std::string country, provider, apn, login, password, proxy, url;
};

// State shared between ChooseOperatorSettings and OperatorProc through the dialog parameter; shown
// maps each operator drop-down index to its index in rows, and chosen points into rows, so rows
// must not change once it is set.
struct OperatorChoice {
    std::vector<OperatorRow> rows;
    std::vector<std::string> countries;  // in list order
    std::vector<size_t> shown;           // rows of the operator list
    OperatorRow* chosen = nullptr;       // out
};

// The library's per-entry callback; context is the rows vector itself, not the whole
// OperatorChoice.
void Collect(void* context, const OperatorEntry* e) {
    static_cast<std::vector<OperatorRow>*>(context)->push_back(
        {e->countryName, e->provider, e->apn, e->login, e->password, e->proxy, e->url});
}

// Rebuilds the operator list for the selected country and keeps shown in step with its items, e.g.
// rows with countries A, B, A and A selected give shown {0, 2}; with no match nothing is selected.
void FillOperators(Window* w, OperatorChoice* c) {
    std::string country = GetSelectedText(w, IDC_OPS_COUNTRY);
    ClearItems(w, IDC_OPS_OPERATOR);
    c->shown.clear();
    for (size_t i = 0; i < c->rows.size(); ++i)
        if (c->rows[i].country == country) {
            c->shown.push_back(i);
            AddItem(w, IDC_OPS_OPERATOR, c->rows[i].provider);
        }
    SetSelection(w, IDC_OPS_OPERATOR, c->shown.empty() ? -1 : 0);
}

void ShowDetails(Window* w, const OperatorChoice& c) {
    int sel = GetSelection(w, IDC_OPS_OPERATOR);
    // A missing or out-of-range selection blanks the details rather than indexing shown.
    if (sel < 0 || static_cast<size_t>(sel) >= c.shown.size()) {
        SetText(w, IDC_OPS_DETAILS, "");
        return;
    }
    const OperatorRow& r = c.rows[c.shown[static_cast<size_t>(sel)]];
    // The password is handed back to the caller but never displayed here.
    SetText(w, IDC_OPS_DETAILS,
            "MMS APN: " + r.apn + "\r\nLogin Name: " + r.login + "\r\nMMS Proxy: " + r.proxy +
                "\r\nMMS Server URL: " + r.url);
}

intptr_t OperatorProc(Window* w, const Event& e) {
    auto* c = static_cast<OperatorChoice*>(GetDialogParam(w));
    if (e.msg == UI_INIT) {
        for (const std::string& country : c->countries) AddItem(w, IDC_OPS_COUNTRY, country);
        SetSelection(w, IDC_OPS_COUNTRY, 0);
        FillOperators(w, c);
        ShowDetails(w, *c);
        return 0;
    }
    if (e.msg != UI_COMMAND) return 0;
    if (e.id == IDC_OPS_COUNTRY && e.code == UI_SELCHANGE) {
        FillOperators(w, c);
        ShowDetails(w, *c);
        return 1;
    }
    if (e.id == IDC_OPS_OPERATOR && e.code == UI_SELCHANGE) {
        ShowDetails(w, *c);
        return 1;
    }
    // OK without a valid operator keeps the dialog open and puts focus on the operator list.
    if (e.id == IDOK) {
        int sel = GetSelection(w, IDC_OPS_OPERATOR);
        if (sel < 0 || static_cast<size_t>(sel) >= c->shown.size()) {
            MessageBox(w, "Please choose an operator.", kProgramTitle, MB_OK | MB_ICONERROR);
            SetFocus(w, IDC_OPS_OPERATOR);
            return 1;
        }
        // Points into the caller's rows, which live until ChooseOperatorSettings returns.
        c->chosen = &c->rows[c->shown[static_cast<size_t>(sel)]];
        EndDialog(w, 1);
        return 1;
    }
    if (e.id == IDCANCEL) {
        EndDialog(w, 0);
        return 1;
    }
    return 0;
}

}  // namespace

const DialogTemplate& OperatorSettingsTemplate() {
    static const DialogTemplate tpl = {
        "DIALOG_OPERATORS",
        "Operator MMS Settings",
        {
            {Label("Country:"), DropDown(IDC_OPS_COUNTRY, 36)},
            {Label("Operator:"), DropDown(IDC_OPS_OPERATOR, 44)},
            {TextBlock("", IDC_OPS_DETAILS, 60)},
            {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        }};
    return tpl;
}

bool OperatorSettingsAvailable() {
    return OperatorSettingsListAvailable() != 0;
}

bool ChooseOperatorSettings(Window* owner, std::string* apn, std::string* login,
                            std::string* password, std::string* proxy, std::string* url) {
    OperatorChoice c;
    // A negative count means the database could not be read; the library's error text is appended
    // and the outputs are left untouched.
    if (OperatorSettingsList(Collect, &c.rows) < 0) {
        MessageBox(owner,
                   std::string("The operator settings could not be read.\r\n\r\n") +
                       OperatorSettingsError(),
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    // Adjacent rows of the same country give one entry, so the country list follows database
    // order.
    for (const OperatorRow& r : c.rows)
        if (c.countries.empty() || c.countries.back() != r.country)
            c.countries.push_back(r.country);
    // Cancel, or an end without a chosen row, returns false and writes none of the five outputs.
    if (DialogBox(owner, OperatorSettingsTemplate(), OperatorProc, &c) != 1 || !c.chosen)
        return false;
    *apn = c.chosen->apn;
    *login = c.chosen->login;
    *password = c.chosen->password;
    *proxy = c.chosen->proxy;
    *url = c.chosen->url;
    return true;
}
