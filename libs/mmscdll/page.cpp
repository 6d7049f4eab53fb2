// The MMSC page of the property sheet: the MMSC's own HTTP and SMTP ports in MMSC.INI
// ([MMSC] HTTPPort, default 8080; SMTPPort, default 25). It follows the page conventions:
// an edit marks the sheet changed, apply writes the ports the user changed (refusing a port that
// is not a number from 1 to 65535), the changes query (2038) answers with this page's unsaved
// edits, and cancel with changes asks before closing. A port the user left alone is not
// written, so one that another console or the MMSC changed meanwhile keeps its new value.
#include <string>
#include <vector>

#include "config/loaded_settings.h"
#include "config/settings.h"
#include "libs/mmscdll/mmscdll.h"
#include "libs/mmscdll/uihost.h"
#include "libs/smsuser/smsuser.h"
#include "ui/msgbox.h"

namespace {

enum { IDC_HTTP_PORT = 1101, IDC_SMTP_PORT = 1102 };

const char* const kDefaultHttpPort = "8080";
const char* const kDefaultSmtpPort = "25";

const VelmCtrl kPageControls[] = {
    {UI_GROUP, 0, "MMSC Servers", 0, 0, 2, 0, nullptr},
    {UI_ROWBREAK, 0, nullptr, 0, 0, 0, 0, nullptr},
    {UI_LABEL, 0, "HTTP Port:", 0, 20, 0, 0, nullptr},
    // No length limit: a port typed with leading zeros ("008080") is the number's value.
    {UI_EDIT, IDC_HTTP_PORT, "", UI_NUMBER, 8, 0, 0, nullptr},
    {UI_ROWBREAK, 0, nullptr, 0, 0, 0, 0, nullptr},
    {UI_LABEL, 0, "SMTP Port:", 0, 20, 0, 0, nullptr},
    {UI_EDIT, IDC_SMTP_PORT, "", UI_NUMBER, 8, 0, 0, nullptr},
};

struct PortField {
    int id;
    const char* key;
    const char* def;
};
const PortField kPorts[] = {
    {IDC_HTTP_PORT, "HTTPPort", kDefaultHttpPort},
    {IDC_SMTP_PORT, "SMTPPort", kDefaultSmtpPort},
};

bool gPageChanged = false;  // this page's edits not yet applied
LoadedSettings gLoaded;     // the ports as the page showed them

std::string MmscIni() {
    char dir[4096] = {0};
    GetProgramDataDirectory(dir);
    return std::string(dir) + "MMSC.INI";
}

// The whole text of a field: a text that fills the buffer is read again with a larger one, so
// a port with a long run of leading zeros is not cut into another number.
std::string Text(Window* w, int id) {
    std::vector<char> buf(64);
    for (;;) {
        unsigned n = MmscUi()->GetText(w, id, buf.data(), static_cast<unsigned>(buf.size()));
        if (n + 1 < buf.size() || buf.size() >= (1u << 20)) return std::string(buf.data(), n);
        buf.assign(buf.size() * 2, '\0');
    }
}

intptr_t MmscPageProc(Window* w, const VelmEvent* e) {
    const VelmUiCalls* ui = MmscUi();
    if (!ui) return 0;
    switch (e->msg) {
        case UI_INIT: {
            std::string path = MmscIni();
            gLoaded = LoadedSettings();
            for (const PortField& f : kPorts)
                ui->SetText(w, f.id, LoadSetting(&gLoaded, path, "MMSC", f.key, f.def).c_str());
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
                    std::string path = MmscIni();
                    std::string ports[2];
                    for (size_t i = 0; i < 2; ++i) {
                        std::string text = Text(w, kPorts[i].id);
                        unsigned port = 0;
                        if (!ParsePortNumber(text, &port)) {
                            ui->MessageBox(w, "Please enter a port number from 1 to 65535",
                                           kMmscProgramTitle, MB_ICONERROR);
                            ui->SetFocus(w, kPorts[i].id);
                            return 1;
                        }
                        // A typed port is stored as its number; one left as loaded stays as is.
                        bool typed = ChangedSinceLoad(gLoaded, path, "MMSC", kPorts[i].key, text);
                        ports[i] = typed ? std::to_string(port) : text;
                    }
                    for (size_t i = 0; i < 2; ++i)
                        StageSetting(&gLoaded, path, "MMSC", kPorts[i].key, ports[i]);
                    if (!CommitSettings(&gLoaded)) {
                        std::string text =
                            "Unable to write the MMSC settings: " + LastSettingsWriteFailure();
                        ui->MessageBox(w, text.c_str(), kMmscProgramTitle, MB_ICONERROR);
                        return 1;
                    }
                    // The fields show the ports as stored ("002775" became 2775).
                    for (size_t i = 0; i < 2; ++i) ui->SetText(w, kPorts[i].id, ports[i].c_str());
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
