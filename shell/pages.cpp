// The page list of the property sheet.
#include "shell/pages.h"

#include <string>

#include "alerts/alert_dialog.h"
#include "config/directories.h"
#include "config/settings.h"
#include "connections/cimd_dialog.h"
#include "connections/http_dialog.h"
#include "connections/smpp_dialog.h"
#include "connections/smsc_page.h"
#include "connections/ucp_dialog.h"
#include "modem/addmodem_dialog.h"
#include "modem/android.h"
#include "modem/mms_settings.h"
#include "modem/modem.h"
#include "modem/modem_dialog.h"
#include "monitor/stats_dialog.h"
#include "monitor/status_page.h"
#include "platform/process.h"
#include "service/service.h"
#include "shell/companions.h"
#include "shell/shell.h"
#include "twoway/twoway_page.h"
#include "users/smpp_clients.h"
#include "users/users_page.h"
#include "web/ssl_page.h"
#include "web/web_page.h"

namespace {

// The slots. Each page's developer puts its template and procedure here.
const PageSlot kSlots[kSlotCount] = {
    {"Service", "DIALOG_STATUS", &StatusPageTemplate(), StatusPageProc},
    {"Service", "DIALOG_SERVICE", &ServicePageTemplate(), ServicePageProc},
    {"SMSC", "DIALOG_MODEMS", &SmscPageTemplate(), SmscPageProc},
    {"Web", "DIALOG_WEB", &WebPageTemplate(), WebPageProc},
    {"SMS Users", "DIALOG_SMSUSERS", &UsersPageTemplate(), UsersPageProc},
    {"2-Way", "DIALOG_RECV", &TwoWayPageTemplate(), TwoWayPageProc},
    {"SSL/TLS", "DIALOG_SSL", &SslPageTemplate(), SslPageProc},
};

// Templates of pages not written yet: the page's name and nothing else.
DialogTemplate gEmptyTemplates[kSlotCount];

// Procedure of an unwritten page: every event goes to the default page handling, so the page shows
// only its title.
intptr_t EmptyPageProc(Window* w, const Event& e) {
    return DefPageProc(w, e);
}

// The title passed in, not slot.title, becomes the tab text; kSlotModems, for example, gets "SMSC"
// or "Modems". A slot with both template and procedure is used as it is. Otherwise an empty
// template is built in gEmptyTemplates[id], which lives at namespace scope, so the pointer stored
// in the page stays valid after this returns.
PageDef MakePage(PageSlotId id, const char* title) {
    const PageSlot& slot = kSlots[id];
    PageDef p;
    p.title = title;
    if (slot.tpl && slot.proc) {
        p.tpl = slot.tpl;
        p.proc = slot.proc;
    } else {
        DialogTemplate& t = gEmptyTemplates[id];
        t.name = slot.resourceName;
        t.title = slot.title;
        p.tpl = &t;
        p.proc = EmptyPageProc;
    }
    return p;
}

// True only when the gateway service is both installed and active.
bool GatewayRunning() {
    return IsGatewayInstalled() && IsGatewayActive();
}

// Answers 0 without calling anything when the MMSC library is absent or lacks its optional
// VASPOutDeleteUser entry.
int DeleteVaspOutUser(const char* route) {
    const MmscCalls* m = MmscLibrary();
    return m && m->VaspOutDeleteUser ? m->VaspOutDeleteUser(route) : 0;
}

int AddVaspOutUser(const char* account) {
    const MmscCalls* m = MmscLibrary();
    return m && m->VaspOutAddUser ? m->VaspOutAddUser(account) : 0;
}

// The VASP hooks are null when the MMSC library is absent. When the library is present but lacks
// an optional entry, the hook is still set and its wrapper answers 0.
void HookUsersPage() {
    UsersPageHooks hooks;
    hooks.vaspOutAddUser = MmscLibrary() ? AddVaspOutUser : nullptr;
    hooks.vaspOutDeleteUser = MmscLibrary() ? DeleteVaspOutUser : nullptr;
    hooks.deleteDirectoryTree = DeleteDirectoryTree;
    SetUsersPageHooks(hooks);
}

// The connection dialogs get the companion libraries and the service state through their
// hooks, so that they do not depend on the shell.
void HookConnectionDialogs() {
    // A field whose library is absent keeps its default value. Optional entries such as
    // SetProgressCallback may be null even when the library is present.
    SmppDialogEnv env;
    if (const SmppCalls* s = SmppLibrary()) {
        env.connect = s->Connect;
        env.bind = s->Bind;
        env.unbind = s->Unbind;
        env.errorText = s->ErrorText;
        env.setProgressCallback = s->SetProgressCallback;
    }
    // sslAvailable is taken separately from the library's presence: a present SSL library whose
    // sslInitLib failed still fills the calls here, but sslAvailable stays false.
    if (const SslCalls* t = SslLibrary()) {
        env.sslInitSession = t->InitSession;
        env.sslFreeSession = t->FreeSession;
        env.sslSessionInfo = t->SessionInfo;
    }
    env.sslAvailable = SslAvailable();
    env.gatewayActive = GatewayRunning;
    SetSmppDialogEnv(env);

    HttpDialogEnv http;
    if (const SslCalls* t = SslLibrary()) {
        http.check.sslInitSession = t->InitSession;
        http.check.sslFreeSession = t->FreeSession;
        http.check.sslInitSessionExplained = t->InitSessionExplained;
        http.check.sslSessionInfo = t->SessionInfo;
    }
    http.check.sslAvailable = SslAvailable();
    SetHttpDialogEnv(http);

    UcpDialogEnv ucp;
    if (const UcpCalls* u = UcpLibrary()) {
        ucp.connect = u->Connect;
        ucp.bind = u->Bind;
        ucp.errorText = u->ErrorText;
        ucp.setProgressCallback = u->SetProgressCallback;
    }
    ucp.gatewayActive = GatewayRunning;
    SetUcpDialogEnv(ucp);

    CimdDialogEnv cimd;
    if (const CimdCalls* c = CimdLibrary()) {
        cimd.connect = c->Connect;
        cimd.bind = c->Bind;
        cimd.errorText = c->ErrorText;
        cimd.logout = c->Logout;
        cimd.setProgressCallback = c->SetProgressCallback;
    }
    cimd.gatewayActive = GatewayRunning;
    SetCimdDialogEnv(cimd);

    // The three loaded flags are fixed at this call, from each descriptor's present state.
    SmscPageHooks hooks;
    hooks.smppLoaded = SmppLibrary() != nullptr;
    hooks.ucpLoaded = UcpLibrary() != nullptr;
    hooks.cimdLoaded = CimdLibrary() != nullptr;
    hooks.gatewayActive = GatewayRunning;
    hooks.outboundQueueSize = OutboundQueueSize;
    hooks.vaspOutDeleteUser = MmscLibrary() ? DeleteVaspOutUser : nullptr;
    hooks.deleteDirectoryTree = DeleteDirectoryTree;
    hooks.modem = ModemConnectionDialog;
    hooks.addModem = AddModemDialog;
    hooks.testModem = TestModemConnection;
    hooks.smpp = SmppConnectionDialog;
    hooks.http = HttpConnectionDialog;
    hooks.ucp = UcpConnectionDialog;
    hooks.cimd = CimdConnectionDialog;
    hooks.stats = StatisticsDialog;
    hooks.addAndroid = AddAndroidModemDialog;
    hooks.android = AndroidModemDialog;
    SetSmscPageHooks(hooks);
    // The add hook is chosen by the presence of the delete hook, so both are set or both are null,
    // following the MMSC library's presence.
    SetAndroidDialogEnv({hooks.vaspOutDeleteUser ? AddVaspOutUser : nullptr,
                         hooks.vaspOutDeleteUser, DeleteDirectoryTree});
    // The lambda defers loading libmmswap.so until its first call. Later calls reuse
    // LoadCompanion's cached result and return the same handle, or nullptr when the library is
    // absent.
    HookMmsDialogs([]() -> void* { return MmswapLibrary() ? MmswapLibrary()->handle : nullptr; });
}

// Whether the MMSC library answers both service queries (the MMSC row of the Service page
// needs them; the queries themselves load the library for each use).
bool MmscQueriesOffered() {
    // A separate load and release of the MMSC library, apart from the gMmsc descriptor, because
    // these two query names are not in its entry table.
    void* lib = proc::LoadLibrary(ProgramDirectory() + "libmmscdll.so");
    if (!lib) return false;
    // Both names must be exported; if only one is found, neither query is offered.
    bool both = proc::FindSymbol(lib, "IsMMSCServiceInstalled") &&
                proc::FindSymbol(lib, "IsMMSCServiceActive");
    proc::FreeLibrary(lib);
    return both;
}

void ViewSmppClients(Window* owner) {
    SmppClientsDialog(owner);
}

// The alert test speaks SSL/TLS through the library loaded at start, as the connection tests do.
void HookAlertDialog() {
    const SslCalls* t = SslLibrary();
    // Besides a loaded library whose sslInitLib succeeded, this path also needs the optional
    // sslSetTimeout entry.
    if (!t || !t->SetTimeout || !SslAvailable()) return;  // the dialog then loads it itself
    // Static, so the pointer handed to the alert dialog stays valid after this returns. Each call
    // overwrites the same object.
    static SmtpTls tls;
    tls = {t->InitSession, t->FreeSession, t->Send,       t->Recv,
           t->DataPending, t->SetTimeout,  t->SessionInfo};
    AlertDialogEnv env;
    env.tls = &tls;
    SetAlertDialogEnv(env);
}

void HookServicePages() {
    HookAlertDialog();
    StatusPageHooks hooks;
    hooks.outboundQueueSize = OutboundQueueSize;
    hooks.manageAlerts = ManageAlerts;
    // The installed and active queries are set only when both symbols exist. The four service
    // actions come from required entries, so they are non-null whenever the library is present.
    if (const MmscCalls* m = MmscLibrary()) {
        if (MmscQueriesOffered()) {
            hooks.mmsc.installed = IsMmscInstalled;
            hooks.mmsc.active = IsMmscActive;
        }
        hooks.mmsc.install = m->InstallService;
        hooks.mmsc.remove = m->RemoveService;
        hooks.mmsc.start = m->StartService;
        hooks.mmsc.stop = m->StopService;
    }
    hooks.viewSmppClients = ViewSmppClients;
    SetStatusPageHooks(hooks);
}

void HookWebPages() {
    WebPageEnv web;
    web.sslAvailable = SslAvailable();
    web.gatewayActive = GatewayRunning;
    SetWebPageEnv(web);
    SetServerCertificatePresent(ServerCertPresent());
    SslPageEnv ssl;
    // InstallSignedCertificate and CertificateProblem are optional and may be null even when the
    // library is loaded.
    if (const SslCalls* t = SslLibrary()) {
        ssl.serverCertExists = t->ServerCertExists;
        ssl.signedCertExists = t->SignedCertExists;
        ssl.generateCertificate = t->GenerateCertificate;
        ssl.installSignedCertificate = t->InstallSignedCertificate;
        ssl.certificateProblem = t->CertificateProblem;
    }
    SetSslPageEnv(ssl);
}

}  // namespace

// id must be below kSlotCount; the value is not checked.
const PageSlot& GetPageSlot(PageSlotId id) {
    return kSlots[id];
}

void BuildPropertySheet(SheetDef* sheet) {
    sheet->caption = kProgramTitle;
    sheet->help = HelpAvailable();
    sheet->pages.clear();
    // All dialog environments and page hooks are set before the first page is added to the sheet.
    HookConnectionDialogs();
    HookServicePages();
    HookUsersPage();
    HookWebPages();
    sheet->pages.push_back(StatusPageEnabled() ? MakePage(kSlotStatus, "Service")
                                               : MakePage(kSlotService, "Service"));
    // The connections page is titled "SMSC" when the SMPP library was loaded, and "Modems"
    // otherwise.
    sheet->pages.push_back(MakePage(kSlotModems, SmppLibrary() ? "SMSC" : "Modems"));
    sheet->pages.push_back(MakePage(kSlotWeb, "Web"));
    sheet->pages.push_back(MakePage(kSlotSmsUsers, "SMS Users"));
    sheet->pages.push_back(MakePage(kSlotTwoWay, "2-Way"));
    // The table holds twelve pages plus what the MMSC library says it adds.
    int capacity = 12;
    if (const MmscCalls* m = MmscLibrary()) {
        int extra = m->GetNumberOfPropertySheetPages();
        if (extra > 0) capacity += extra;
        AddCompanionPages(*sheet, m->AddPropertySheetPages,
                          capacity - static_cast<int>(sheet->pages.size()));
    }
    // The SSL/TLS page is added after any MMSC pages, so its index depends on how many pages those
    // added.
    if (SslAvailable() || ServerCertPresent())
        sheet->pages.push_back(MakePage(kSlotSsl, "SSL/TLS"));
    // Index 1 is the connections page, pushed second, chosen when [SMSGW] Modem1 is empty;
    // otherwise the sheet starts at index 0, the Service page.
    sheet->startPage = ReadSetting("SMSGW", "Modem1").empty() ? 1 : 0;
}

// The titles come in page order, including any MMSC library pages and the SSL/TLS page when
// present.
std::vector<std::string> PageTitles(const SheetDef& sheet) {
    std::vector<std::string> titles;
    for (const PageDef& p : sheet.pages) titles.push_back(p.title);
    return titles;
}
