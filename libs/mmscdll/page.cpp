// The MMSC page of the property sheet: the MMSC's own HTTP and SMTP ports in MMSC.INI
// ([MMSC] HTTPPort, default 8080; SMTPPort, default 25). It follows the page conventions:
// an edit marks the sheet changed, apply writes the ports (refusing a port that is not a number
// from 1 to 65535), the changes query (2038) answers with this page's unsaved edits, and
// cancel with changes asks before closing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/mmscdll/mmscdll.h"
#include "libs/mmscdll/uihost.h"
#include "libs/smsuser/smsuser.h"
#include "platform/ini.h"
#include "ui/msgbox.h"

namespace {

enum { IDC_HTTP_PORT = 1101, IDC_SMTP_PORT = 1102 };

const char* const kDefaultHttpPort = "8080";
const char* const kDefaultSmtpPort = "25";

const VelmCtrl kPageControls[] = {
    {UI_GROUP, 0, "MMSC Servers", 0, 0, 2, 0, nullptr},
    {UI_ROWBREAK, 0, nullptr, 0, 0, 0, 0, nullptr},
    {UI_LABEL, 0, "HTTP Port:", 0, 20, 0, 0, nullptr},
    {UI_EDIT, IDC_HTTP_PORT, "", UI_NUMBER, 8, 0, 5, nullptr},
    {UI_ROWBREAK, 0, nullptr, 0, 0, 0, 0, nullptr},
    {UI_LABEL, 0, "SMTP Port:", 0, 20, 0, 0, nullptr},
    {UI_EDIT, IDC_SMTP_PORT, "", UI_NUMBER, 8, 0, 5, nullptr},
};

bool gPageChanged = false;  // this page's edits not yet applied

std::string MmscIni() {
    char dir[4096] = {0};
    GetProgramDataDirectory(dir);
    return std::string(dir) + "MMSC.INI";
}

std::string Text(Window* w, int id) {
    char buf[64] = {0};
    MmscUi()->GetText(w, id, buf, sizeof buf);
    return buf;
}

// A port typed on the page: 1 to 65535, digits only.
bool ValidPort(const std::string& s) {
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    long v = atol(s.c_str());
    return v >= 1 && v <= 65535;
}

intptr_t MmscPageProc(Window* w, const VelmEvent* e) {
    const VelmUiCalls* ui = MmscUi();
    if (!ui) return 0;
    switch (e->msg) {
        case UI_INIT: {
            std::string path = MmscIni();
            ui->SetText(w, IDC_HTTP_PORT,
                        ini::ReadString(path, "MMSC", "HTTPPort", kDefaultHttpPort).c_str());
            ui->SetText(w, IDC_SMTP_PORT,
                        ini::ReadString(path, "MMSC", "SMTPPort", kDefaultSmtpPort).c_str());
            gPageChanged = false;
            return 0;
        }
        case UI_COMMAND:
            if (e->code == UI_CHANGED) {
                gPageChanged = true;
                ui->MarkChanged(w);
            }
            return 0;
        case UI_NOTIFY:
            switch (e->code) {
                case UI_PSN_APPLY: {
                    if (!gPageChanged) return 0;
                    const int ids[] = {IDC_HTTP_PORT, IDC_SMTP_PORT};
                    for (int id : ids) {
                        if (!ValidPort(Text(w, id))) {
                            ui->MessageBox(w, "Please enter a port number from 1 to 65535",
                                           kMmscProgramTitle, MB_ICONERROR);
                            ui->SetFocus(w, id);
                            return 1;
                        }
                    }
                    std::string path = MmscIni();
                    std::vector<ini::Change> changes = {
                        {"MMSC", std::string("HTTPPort"), Text(w, IDC_HTTP_PORT)},
                        {"MMSC", std::string("SMTPPort"), Text(w, IDC_SMTP_PORT)},
                    };
                    if (!ini::Apply(path, changes)) {
                        ui->MessageBox(w, ("Unable to write " + path).c_str(), kMmscProgramTitle,
                                       MB_ICONERROR);
                        return 1;
                    }
                    gPageChanged = false;
                    return 0;
                }
                case UI_PSN_QUERYSIBLINGS:
                    return e->param == UI_QUERY_CHANGES && gPageChanged ? 1 : 0;
                case UI_PSN_QUERYCANCEL:
                    if (!gPageChanged && !ui->SheetHasChanges()) return 0;
                    return ui->MessageBox(w, "Exit without saving configuration changes?",
                                          kMmscProgramTitle,
                                          MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES
                               ? 0
                               : 1;
                case UI_PSN_HELP:
                    ui->OpenHelp();
                    return 0;
            }
            return 0;
    }
    return 0;
}

}  // namespace

extern "C" {

MMSCDLL_API int MMSConfigGetNumberOfPropertySheetPages(void) {
    return 1;
}

MMSCDLL_API int MMSConfigAddPropertySheetPages(VelmSheetHeader* header, VelmPageDef* pages) {
    if (!header || !pages || header->size < sizeof(VelmSheetHeader)) return 0;
    SetMmscUi(header->ui);
    if (header->nPages >= header->maxPages) return 0;
    VelmPageDef& p = pages[header->nPages];
    p.title = "MMSC";
    p.name = "DIALOG_MMSC";
    p.controls = kPageControls;
    p.controlCount = static_cast<int>(sizeof kPageControls / sizeof kPageControls[0]);
    p.proc = MmscPageProc;
    p.param = nullptr;
    header->nPages++;
    return 1;
}

}  // extern "C"
