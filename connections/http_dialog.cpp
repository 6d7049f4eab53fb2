// The HTTP connection dialog: loading the fields, the server types and template directories,
// the checks of OK with the name clash rule, the connection check under the wait overlay, and
// the returned descriptor.
#include "connections/http_dialog.h"

#include <tuple>
#include <utility>

#include "config/connections.h"
#include "config/directories.h"
#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/http_charsets.h"
#include "connections/http_templates.h"
#include "connections/http_url.h"
#include "connections/network_dialog.h"
#include "connections/routing_group.h"

namespace {

// Shared by every dialog opened: SetHttpDialogEnv copies the shell's environment here. ProgramDir,
// the name clash rule in CheckFields and the check in RunCheck read it, so it has to be set before
// a dialog opens. Until then its function pointers are null and sslAvailable is false.
HttpDialogEnv g_env;

// Only a descriptor whose name begins with this prefix (any letter case) is loaded as an existing
// HTTP connection. UnclashedName builds new names from it.
const char* const kPrefix = "HTTP - ";
const char* const kOkText =
    "HTTP Connection OK.\r\nSend a test message to verify proper configuration.";
// A connection section name must fit in this many characters (the gateway's INI buffers).
constexpr size_t kMaxSectionName = 251;

// State of one open dialog. typeIndex is the last server type that was applied successfully, so a
// template that fails to read can put the selection back.
struct HttpDialog {
    std::string* descriptor = nullptr;
    std::string oldName;  // the connection name opened with; empty for a new connection
    std::vector<HttpTemplateType> templates;  // items after the presets, in list order
    int typeIndex = 0;                        // the server type item selected now
    RoutingGroup routing;
};

// A focus id of 0 shows the message without moving the focus.
void ShowError(Window* w, const std::string& text, int focus) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
    if (focus) SetFocus(w, focus);
}

// The environment's programDirectory, when set, replaces the real program directory, for example
// in tests.
std::string ProgramDir() {
    return g_env.programDirectory ? g_env.programDirectory() : ProgramDirectory();
}

// ---- server types ---------------------------------------------------------------------------

size_t PresetCount() {
    return HttpServerPresets().size();
}

// The template type of an item, or null for a preset.
const HttpTemplateType* TemplateOf(const HttpDialog& d, int index) {
    // Items are presets first, then template types. With 3 presets and 2 template types, index 4
    // gives templates[1] and index 1 gives null.
    if (index < static_cast<int>(PresetCount())) return nullptr;
    size_t t = static_cast<size_t>(index) - PresetCount();
    return t < d.templates.size() ? &d.templates[t] : nullptr;
}

void ShowTemplateFields(Window* w, bool visible) {
    // These are the URL template fields and their labels: shown for presets, hidden when a
    // template directory supplies the templates.
    for (int id : {IDC_HTTP_TEXT_LABEL, IDC_HTTP_TEMPLATE_TEXT, IDC_HTTP_BINARY_LABEL,
                   IDC_HTTP_TEMPLATE_BINARY})
        Show(w, id, visible);
}

void FillServerTypes(Window* w, HttpDialog* d) {
    // The list order here (presets, then template types in ListHttpTemplateTypes order) is the
    // mapping TemplateOf relies on. The selection and typeIndex go back to the first item.
    ClearItems(w, IDC_HTTP_SERVER_TYPE);
    for (const HttpServerPreset& p : HttpServerPresets()) AddItem(w, IDC_HTTP_SERVER_TYPE, p.name);
    d->templates = ListHttpTemplateTypes(PrivateDataDirectory(), ProgramDir());
    for (const HttpTemplateType& t : d->templates) AddItem(w, IDC_HTTP_SERVER_TYPE, t.name);
    d->typeIndex = 0;
    SetSelection(w, IDC_HTTP_SERVER_TYPE, 0);
}

void SetProxy(Window* w, bool use, const std::string* text) {
    SetCheck(w, IDC_HTTP_USE_PROXY, use);
    // A null text leaves whatever proxy text the field holds. Only the check box and the enabled
    // state follow use.
    if (text) SetText(w, IDC_HTTP_PROXY, *text);
    Enable(w, IDC_HTTP_PROXY, use);
    Enable(w, IDC_HTTP_PROXY_LABEL, use);
}

// The charset named (any letter case); a name the list lacks (stored by hand, or one this
// system cannot convert) is added, so that opening and saving never changes it unasked.
void SelectCharset(Window* w, const std::string& name) {
    // An empty name means the default "utf-8". When the name is missing from the list, it is added
    // and then selected by the same text.
    std::string wanted = name.empty() ? "utf-8" : name;
    if (SelectItemText(w, IDC_HTTP_CHARSET, wanted)) return;
    AddItem(w, IDC_HTTP_CHARSET, wanted);
    SelectItemText(w, IDC_HTTP_CHARSET, wanted);
}

// A host from a template or a name, as a URL writes it: an IPv6 address in brackets.
std::string UrlHost(const std::string& host) {
    // Only a host with two or more colons is bracketed: "fe80::1#2" becomes "[fe80::1]#2", while
    // "host:8080", "[::1]" and "" come back unchanged.
    if (host.empty() || host[0] == '[') return host;
    size_t first = host.find(':');
    if (first == std::string::npos || host.find(':', first + 1) == std::string::npos) return host;
    size_t hash = host.find('#');
    return "[" + host.substr(0, hash) + "]" + (hash == std::string::npos ? "" : host.substr(hash));
}

// What a template's [Send] section presets: each value only when it is not empty, except the
// proxy, whose empty value turns the proxy off.
void ApplyTemplate(Window* w, const HttpTemplate& t) {
    std::string host = TrimBlanks(t.Value("HostName"));
    // The URL field is rebuilt only when the template names a host, from UseSSL, the host and the
    // port's leading number, and RootURL.
    if (!host.empty())
        SetText(w, IDC_HTTP_URL,
                BuildServerUrl(IsYes(t.Value("UseSSL")), UrlHost(host),
                               LeadingPort(TrimBlanks(t.Value("HostPort"))), t.Value("RootURL")));
    const std::pair<const char*, int> texts[] = {{"UserName", IDC_HTTP_USER},
                                                 {"Password", IDC_HTTP_PASSWORD},
                                                 {"ThreadCount", IDC_HTTP_THREADS}};
    for (const auto& [key, id] : texts) {
        std::string v = t.Value(key);
        if (!v.empty()) SetText(w, id, v);
    }
    // Boxes: key, box, and whether the box shows the opposite of the value.
    const std::tuple<const char*, int, bool> boxes[] = {
        {"HTTPUseAuth", IDC_HTTP_AUTH, false},
        {"RemovePlus", IDC_HTTP_REMOVE_PLUS, false},
        {"SendLongMessage", IDC_HTTP_SEND_LONG, false},
        {"LongTextAsText", IDC_HTTP_LONG_7BIT, true},
        {"UnicodeAsText", IDC_HTTP_UNICODE_HEX, true}};
    // The inverted boxes show the opposite setting: LongTextAsText=Yes leaves the 7-bit box
    // unchecked, and UnicodeAsText=Yes leaves the hex box unchecked.
    for (const auto& [key, id, inverted] : boxes) {
        std::string v = t.Value(key);
        if (!v.empty()) SetCheck(w, id, IsYes(v) != inverted);
    }
    std::string proxy = t.Value("HTTPProxy");
    // This one is applied even when empty. An empty HTTPProxy unchecks and disables the proxy but
    // keeps its text.
    SetProxy(w, !proxy.empty(), proxy.empty() ? nullptr : &proxy);
    std::string sender = t.Value("SenderAddress");
    if (!sender.empty()) {
        SetText(w, IDC_SENDER_ADDRESS, sender);
        std::string over = t.Value("SenderAddressOverride");
        Enable(w, IDC_SENDER_OVERRIDE, true);
        // The override box is enabled whenever the template gives a sender. It is checked when
        // SenderAddressOverride is empty or yes.
        SetCheck(w, IDC_SENDER_OVERRIDE, over.empty() || IsYes(over));
    }
    std::string charset = t.Value("Charset");
    if (!charset.empty()) SelectCharset(w, charset);
}

// The administrator picked a server type.
void ServerTypeChosen(Window* w, HttpDialog* d) {
    int index = GetSelection(w, IDC_HTTP_SERVER_TYPE);
    // A negative index (no selection) leaves everything as it is.
    if (index < 0) return;
    if (const HttpTemplateType* type = TemplateOf(*d, index)) {
        HttpTemplate t;
        std::string why;
        if (!ReadHttpTemplate(*type, &t, &why)) {
            // Nothing changes: the fields keep what they held and the type goes back.
            SetSelection(w, IDC_HTTP_SERVER_TYPE, d->typeIndex);
            ShowError(w, "The server type \"" + type->name + "\" cannot be used:\r\n\r\n" + why,
                      IDC_HTTP_SERVER_TYPE);
            return;
        }
        ApplyTemplate(w, t);
        ShowTemplateFields(w, false);
    } else {
        // For a preset, a missing template text or binary template clears that field. The
        // authorization box is set only when the preset has a text template.
        const HttpServerPreset& p = HttpServerPresets()[static_cast<size_t>(index)];
        SetText(w, IDC_HTTP_TEMPLATE_TEXT, p.templateText ? p.templateText : "");
        SetText(w, IDC_HTTP_TEMPLATE_BINARY, p.templateBinary ? p.templateBinary : "");
        if (p.templateText) SetCheck(w, IDC_HTTP_AUTH, p.httpAuth);
        ShowTemplateFields(w, true);
    }
    // The index is recorded only after the type was applied, so a failed template read keeps the
    // previous index.
    d->typeIndex = index;
}

// ---- opening --------------------------------------------------------------------------------

void Load(Window* w, HttpDialog* d) {
    // The lists and defaults are filled first, and stored settings are laid over them afterwards.
    // A new connection, or a setting that is not stored, therefore keeps these defaults.
    FillServerTypes(w, d);
    ClearItems(w, IDC_HTTP_CHARSET);
    for (const std::string& name : HttpCharsetList()) AddItem(w, IDC_HTTP_CHARSET, name);
    SelectCharset(w, "utf-8");
    SetText(w, IDC_HTTP_THREADS, "1");
    SetCheck(w, IDC_HTTP_UNICODE_HEX, true);
    SetCheck(w, IDC_HTTP_LONG_7BIT, false);
    SetProxy(w, false, nullptr);
    // Consumed before the name is read, so "TEST:" never counts as part of the descriptor name.
    bool testOnOpen = TakeTestPrefix(d->descriptor);
    ConnectionSettings s;
    // Any other descriptor, including an empty one, opens as a new connection: s stays default and
    // oldName stays empty.
    if (HasPrefixNoCase(DescriptorName(*d->descriptor), kPrefix)) {
        s = LoadConnectionSettings(*d->descriptor);
        d->oldName = s.name;
        // The host and port shown in the URL come from the connection name after the prefix, not
        // from separate settings.
        HostPort hp =
            SplitHostPort(std::string_view(s.name).substr(std::string_view(kPrefix).size()));
        SetText(w, IDC_HTTP_URL,
                BuildServerUrl(IsYes(SettingValue(s, "UseSSL")), hp.host, hp.port,
                               SettingValue(s, "RootURL")));
        std::string route = SettingValue(s, "RouteName");
        // A route stored empty shows as the connection name; BuildDescriptor clears a route equal
        // to the name again.
        SetText(w, IDC_HTTP_ROUTE_NAME, route.empty() ? s.name : route);
        SetText(w, IDC_HTTP_USER, SettingValue(s, "UserName"));
        SetText(w, IDC_HTTP_PASSWORD, SettingValue(s, "Password"));
        SetText(w, IDC_HTTP_TEMPLATE_TEXT, SettingValue(s, "TemplateText"));
        SetText(w, IDC_HTTP_TEMPLATE_BINARY, SettingValue(s, "TemplateBinary"));
        SetCheck(w, IDC_HTTP_AUTH, IsYes(SettingValue(s, "HTTPUseAuth")));
        std::string type = SettingValue(s, "ServerType");
        // An unknown stored type only reports the problem (focus 0) and keeps the first item
        // selected by FillServerTypes.
        int index = type.empty() ? -1 : FindItem(w, IDC_HTTP_SERVER_TYPE, type);
        if (index >= 0) {
            d->typeIndex = index;
            SetSelection(w, IDC_HTTP_SERVER_TYPE, index);
            // The template fields are visible for presets and hidden for template directory types.
            ShowTemplateFields(w, TemplateOf(*d, index) == nullptr);
        } else if (!type.empty()) {
            ShowError(w,
                      "The server type \"" + type +
                          "\" of this connection is not available: no template directory of "
                          "that name was found in " +
                          PrivateDataDirectory() + kHttpTemplateDir + "/ or " + ProgramDir() +
                          kHttpTemplateDir + "/.\r\n\r\nThe connection is shown as \"Custom\".",
                      0);
        }
        SetCheck(w, IDC_HTTP_REMOVE_PLUS, IsYes(SettingValue(s, "RemovePlus")));
        SetCheck(w, IDC_HTTP_SEND_LONG, IsYes(SettingValue(s, "SendLongMessage")));
        std::string proxy = SettingValue(s, "HTTPProxy");
        // Only a stored proxy turns the proxy on; otherwise it stays off from the default above.
        if (!proxy.empty()) SetProxy(w, true, &proxy);
        std::string threads = SettingValue(s, "ThreadCount");
        SetText(w, IDC_HTTP_THREADS, threads.empty() ? "1" : threads);
        // The boxes are stored inverted: LongTextAsText and UnicodeAsText say yes when the box is
        // unchecked.
        SetCheck(w, IDC_HTTP_LONG_7BIT, !IsYes(SettingValue(s, "LongTextAsText")));
        SetCheck(w, IDC_HTTP_UNICODE_HEX, !IsYes(SettingValue(s, "UnicodeAsText")));
        SelectCharset(w, SettingValue(s, "Charset"));
    }
    // The sender and routing pieces get the same settings, which are default for a new connection.
    SenderOptionsInit(w, &d->routing, s);
    RoutingGroupInit(w, &d->routing, s);
    SetFocus(w, IDC_HTTP_ROUTE_NAME);
    // The command is posted, so OK runs only after opening has finished and the fields are filled.
    if (testOnOpen) PostCommand(w, IDOK);
}

// ---- OK -------------------------------------------------------------------------------------

// What a fault of the server URL or the proxy text tells the administrator.
std::string UrlFaultText(UrlFault f, bool proxy) {
    // kNone and any unlisted fault give an empty text.
    switch (f) {
        case UrlFault::kEmpty:
            return "Field is required";
        case UrlFault::kPort:
            return "Invalid Port Number";
        case UrlFault::kScheme:
            return proxy ? "Proxy server must be given as host or host:port"
                         : "Server URL must begin with http:// or https://";
        case UrlFault::kNoHost:
            return proxy ? "Proxy server must be given as host or host:port"
                         : "Server URL must name a host";
        case UrlFault::kPathTooLong:
            return "The path of the server URL must not be longer than " +
                   std::to_string(kMaxRootUrl) + " characters";
        case UrlFault::kNone:
            break;
    }
    return std::string();
}

bool ContainsNoCase(const std::string& text, const char* needle) {
    // Both sides are lowered in ASCII, so "@@phonenumber@@" matches "@@PhoneNumber@@".
    return LowerAscii(text).find(LowerAscii(needle)) != std::string::npos;
}

// The checks of one URL template field.
bool CheckTemplateField(Window* w, int id) {
    // The checks run in order: empty, then the phone number parameter, then one of the message
    // parameters. Only the first fault is shown, with the focus on that field.
    std::string text = TrimBlanks(FieldText(w, id));
    const char* fault = nullptr;
    if (text.empty())
        fault = "Field is required";
    else if (!ContainsNoCase(text, "@@PhoneNumber@@"))
        fault = "Template must contain @@PhoneNumber@@ parameter!";
    else if (!ContainsNoCase(text, "@@Text@@") && !ContainsNoCase(text, "@@Data@@") &&
             !ContainsNoCase(text, "@@DataBin@@"))
        fault = "Template must contain @@Text@@ or @@Data@@ or @@DataBin@@ parameter!";
    if (fault) ShowError(w, fault, id);
    return fault == nullptr;
}

// Everything OK has worked out from the fields, for the check and the descriptor.
struct Entered {
    HttpServerUrl url;
    unsigned port = 0;  // effective
    std::string name;
    bool useProxy = false;
    std::string proxyText;
    HttpProxyAddress proxy;
    const HttpTemplateType* templateType = nullptr;
};

// The order matters: the URL is split first, then the login is moved out, then the name is built,
// the proxy parsed and the template checked. The first failure shows its message at its field and
// stops with false.
bool CheckFields(Window* w, HttpDialog* d, Entered* e) {
    UrlFault f = SplitServerUrl(FieldText(w, IDC_HTTP_URL), &e->url);
    if (f != UrlFault::kNone) {
        ShowError(w, UrlFaultText(f, false), IDC_HTTP_URL);
        return false;
    }
    if (e->url.hasLogin) {
        // A login typed into the URL belongs in the login fields: it must not become part of
        // the connection name, the stored URL or a progress line.
        SetText(w, IDC_HTTP_USER, e->url.user);
        SetText(w, IDC_HTTP_PASSWORD, e->url.password);
        // The field is rewritten after the user and password fields, so a later OK no longer sees
        // a login in the URL.
        SetText(w, IDC_HTTP_URL, UrlWithoutLogin(TrimBlanks(FieldText(w, IDC_HTTP_URL))));
    }
    e->port = EffectivePort(e->url.ssl, e->url.port);
    // The host is passed by pointer, so it may be rewritten, for example with a "#n" suffix
    // against a clash. oldName lets the connection being edited keep its own name.
    e->name = UnclashedName(kPrefix, &e->url.host, e->port, d->oldName, g_env.connectionNames);
    // The limit applies to the whole section name, so a long host fails here even when the URL
    // itself parsed.
    if (ConnectionSection(e->name).size() > kMaxSectionName) {
        ShowError(w, "Server host name is too long", IDC_HTTP_URL);
        return false;
    }
    e->useProxy = IsChecked(w, IDC_HTTP_USE_PROXY);
    // Proxy text is parsed only when the box is checked; unchecked text is neither validated nor
    // stored.
    if (e->useProxy) {
        e->proxyText = TrimBlanks(FieldText(w, IDC_HTTP_PROXY));
        f = SplitProxyText(e->proxyText, &e->proxy);
        if (f != UrlFault::kNone) {
            ShowError(w, UrlFaultText(f, true), IDC_HTTP_PROXY);
            return false;
        }
    }
    e->templateType = TemplateOf(*d, GetSelection(w, IDC_HTTP_SERVER_TYPE));
    if (e->templateType) {
        // The gateway sends through the template file: one it cannot read is no connection.
        HttpTemplate t;
        std::string why;
        if (!ReadHttpTemplate(*e->templateType, &t, &why)) {
            ShowError(
                w,
                "The server type \"" + e->templateType->name + "\" cannot be used:\r\n\r\n" + why,
                IDC_HTTP_SERVER_TYPE);
            return false;
        }
        // With a template type the URL template fields are hidden, so their checks are skipped.
        return true;
    }
    // Evaluation stops at the first failure, so a faulty text template is reported before the
    // binary one is looked at.
    return CheckTemplateField(w, IDC_HTTP_TEMPLATE_TEXT) &&
           CheckTemplateField(w, IDC_HTTP_TEMPLATE_BINARY);
}

bool RunCheck(Window* w, const Entered& e) {
    // The plan carries only the host, port, scheme and proxy address; the user and password fields
    // are not passed to the check.
    HttpCheckPlan plan;
    plan.host = e.url.host;
    plan.port = e.port;
    plan.ssl = e.url.ssl;
    plan.useProxy = e.useProxy;
    plan.proxy = e.proxy;
    // The lambda captures plan by reference, which holds only because RunConnectionTest is given
    // the lambda inside this call. A proxy failure focuses the proxy field; every other failure
    // focuses the URL.
    TestFailure failure = RunConnectionTest(nullptr, [&plan] {
        HttpCheckOutcome out = RunHttpCheck(plan, g_env.check);
        return TestFailure{out.message,
                           out.focus == HttpCheckField::kProxy ? IDC_HTTP_PROXY : IDC_HTTP_URL};
    });
    // No "save anyway" here: a connection that fails the check is not saved.
    if (!failure.message.empty()) {
        ShowError(w, failure.message, failure.focus);
        return false;
    }
    MessageBox(w, kOkText, kProgramTitle, MB_OK | MB_ICONINFORMATION);
    return true;
}

// "Max Connections:": the number its text begins with; 0 or none is 1.
std::string ThreadCountValue(const std::string& text) {
    // Text that reads as 0 becomes "1", as does text with no leading number, so "0" and "" both
    // store "1".
    uint32_t n = ReadNumber(TrimBlanks(text));
    return std::to_string(n == 0 ? 1 : n);
}

std::string WithoutLeadingSlashes(const std::string& path) {
    // "//api" gives "api", and a path of only slashes gives "".
    size_t b = path.find_first_not_of('/');
    return b == std::string::npos ? std::string() : path.substr(b);
}

std::string BuildDescriptor(Window* w, const HttpDialog& d, const Entered& e) {
    // The section already stored under the new name is read, so that only changed settings are
    // written below.
    StoredSection stored = ReadStoredSection(e.name);
    std::string out = e.name;
    // The URL shows a stored "/api" as ".../api", which splits into "api": the same path, kept
    // as it is stored.
    std::string root = e.url.rootUrl;
    const std::string& storedRoot = StoredValue(stored, "RootURL");
    // With "/api" stored and "api" entered, "/api" is written back; "v2" against a stored "/api"
    // stays "v2".
    if (WithoutLeadingSlashes(storedRoot) == root) root = storedRoot;
    std::string route = FieldText(w, IDC_HTTP_ROUTE_NAME);
    // Storing the route empty when it equals the name lets the route follow a later rename; Load
    // shows the name again.
    if (route == e.name) route.clear();
    // Only Custom and preset types store URL templates; a template directory type stores them
    // empty.
    bool custom = e.templateType == nullptr;
    std::string charset = GetSelectedText(w, IDC_HTTP_CHARSET);
    // The default charset is stored empty, and Load's SelectCharset turns empty back into "utf-8".
    if (ini::NamesEqual(charset, "utf-8")) charset.clear();
    SharedOptionValues v = GetSharedOptionValues(w, d.routing);
    // Paths, templates, logins and the sender are compared exactly: a server tells "Text=" from
    // "text=" and "Secret" from "secret", and a phone shows the sender as it is written.
    AppendChangedSettings(
        &out, stored,
        {
            {"RouteName", route, true},
            {"RootURL", root, true},
            {"UserName", FieldText(w, IDC_HTTP_USER), true},
            {"Password", FieldText(w, IDC_HTTP_PASSWORD), true},
            {"TemplateText", custom ? TrimBlanks(FieldText(w, IDC_HTTP_TEMPLATE_TEXT)) : "", true},
            {"TemplateBinary", custom ? TrimBlanks(FieldText(w, IDC_HTTP_TEMPLATE_BINARY)) : "",
             true},
            {"ServerType", GetSelectedText(w, IDC_HTTP_SERVER_TYPE), false},
            {"HTTPUseAuth", YesNo(IsChecked(w, IDC_HTTP_AUTH)), false},
            {"SenderAddress", TrimBlanks(v.senderAddress), true},
            {"SenderAddressOverride", v.senderOverride, false},
            {"UseSSL", YesNo(e.url.ssl), false},
            {"RemovePlus", IsChecked(w, IDC_HTTP_REMOVE_PLUS) ? "Yes" : "", false},
            {"SendLongMessage", IsChecked(w, IDC_HTTP_SEND_LONG) ? "Yes" : "", false},
            {"HTTPProxy", e.useProxy ? e.proxyText : "", true},
            {"ThreadCount", ThreadCountValue(GetText(w, IDC_HTTP_THREADS)), false},
            {"LongTextAsText", IsChecked(w, IDC_HTTP_LONG_7BIT) ? "" : "Yes", false},
            {"UnicodeAsText", IsChecked(w, IDC_HTTP_UNICODE_HEX) ? "" : "Yes", false},
            {"Charset", charset, false},
        });
    // The routing settings follow the connection settings and are compared against the same stored
    // section.
    AppendRoutingGroup(w, d.routing, &out, stored);
    return out;
}

bool Save(Window* w, HttpDialog* d) {
    Entered e;
    // The descriptor is rewritten only when the fields and the connection check both pass; on
    // false it keeps its earlier text.
    if (!CheckFields(w, d, &e) || !RunCheck(w, e)) return false;
    *d->descriptor = BuildDescriptor(w, *d, e);
    return true;
}

// The dialog's own controls.
bool Command(Window* w, HttpDialog* d, const Event& e) {
    // Returns true for the three controls handled here and false for any other id.
    switch (e.id) {
        case IDC_HTTP_SERVER_TYPE:
            if (e.code == UI_SELCHANGE) ServerTypeChosen(w, d);
            return true;
        case IDC_HTTP_TEMPLATE_TEXT:
        case IDC_HTTP_TEMPLATE_BINARY:
            // The administrator's own template: the type becomes "Custom", the text stays.
            if (e.code == UI_CHANGED && d->typeIndex != 0) {
                d->typeIndex = 0;
                SetSelection(w, IDC_HTTP_SERVER_TYPE, 0);
            }
            return true;
        case IDC_HTTP_USE_PROXY:
            // Clicking only enables or disables the proxy field; its text is kept.
            if (e.code == UI_CLICKED) SetProxy(w, IsChecked(w, IDC_HTTP_USE_PROXY), nullptr);
            return true;
    }
    return false;
}

}  // namespace

void SetHttpDialogEnv(const HttpDialogEnv& env) {
    // The whole environment is copied, so later changes to the caller's object have no effect.
    g_env = env;
}

const DialogTemplate& HttpConnectionTemplate() {
    // Built once, on the first call, and shared by every dialog afterwards.
    static const DialogTemplate tpl = [] {
        DialogTemplate t{"DIALOG_HTTP", "HTTP Connection", {}};
        AppendRows(
            &t.rows,
            {
                {Label("VelmSMS Route Name:"), Edit(IDC_HTTP_ROUTE_NAME, 30, 0, 499)},
                {Label("Server Type:"), DropDown(IDC_HTTP_SERVER_TYPE, 30)},
                {Label("Server Host Name or Address:"), Edit(IDC_HTTP_URL, 40, 0, 8191)},
                {Check(IDC_HTTP_USE_PROXY, "Use HTTP Proxy"),
                 Label("Proxy Server:", 0, IDC_HTTP_PROXY_LABEL),
                 Edit(IDC_HTTP_PROXY, 30, UI_DISABLED, 499)},
                {Label("User Name:"), Edit(IDC_HTTP_USER, 24, 0, 149)},
                {Label("Password:"), Edit(IDC_HTTP_PASSWORD, 24, UI_PASSWORD, 149)},
                {Check(IDC_HTTP_AUTH, "Send login credentials using HTTP Authorization headers")},
                {Label("URL Template Text:", 0, IDC_HTTP_TEXT_LABEL),
                 Edit(IDC_HTTP_TEMPLATE_TEXT, 50, 0, 499)},
                {Label("URL Template Binary:", 0, IDC_HTTP_BINARY_LABEL),
                 Edit(IDC_HTTP_TEMPLATE_BINARY, 50, 0, 499)},
            });
        // The sender rows come between the template fields and the encoding options, and the
        // routing rows come after the options.
        AppendRows(&t.rows, SenderOptionRows());
        AppendRows(
            &t.rows,
            {
                {Check(IDC_HTTP_REMOVE_PLUS, "Remove '+' from Recipient phone number")},
                {Check(IDC_HTTP_SEND_LONG, "Send long messages without segmentation")},
                {Check(IDC_HTTP_LONG_7BIT, "Use 7-bit binary encoding for long text messages")},
                {Check(IDC_HTTP_UNICODE_HEX, "Use hex encoding for Unicode messages")},
                {Label("Character Set:"), DropDown(IDC_HTTP_CHARSET, 20, UI_SORT)},
                {Label("Max Connections:"), Edit(IDC_HTTP_THREADS, 6, 0, 10)},
            });
        AppendRows(&t.rows, RoutingGroupRows());
        AppendRows(&t.rows, OkCancelRows());
        return t;
    }();
    return tpl;
}

intptr_t HttpConnectionProc(Window* w, const Event& e) {
    // The first step does nothing and reports success; Load, Save and Command are the functions
    // above.
    static const NetworkDialogSteps<HttpDialog> steps = {[] { return true; }, Load, Save, Command};
    return NetworkDialogProc(w, e, steps);
}

intptr_t HttpConnectionDialog(Window* owner, std::string* descriptor) {
    // The template and procedure are the two public functions above, so tests drive the same
    // dialog.
    return RunDescriptorDialog(owner, HttpConnectionTemplate(), HttpConnectionProc, descriptor);
}
