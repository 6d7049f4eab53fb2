// The shared pieces of the SMPP, UCP/EMI and CIMD2 connection dialogs.
#include "connections/network_dialog.h"

#include <algorithm>
#include <unordered_set>

#include "config/connections.h"
#include "config/settings.h"
#include "connections/smsc_page.h"
#include "ui/wait.h"

namespace {

void ForwardProgress(void*, const char* line) {
    if (line) PostProgress(line);
}

void ShowFieldError(Window* w, const char* text, int focus) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
    SetFocus(w, focus);
}

}  // namespace

bool HasPrefixNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ini::NamesEqual(text.substr(0, prefix.size()), prefix);
}

std::string TrimBlanks(std::string_view text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return std::string();
    size_t e = text.find_last_not_of(" \t");
    return std::string(text.substr(b, e - b + 1));
}

std::string DescriptorSafe(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

std::string FieldText(Window* w, int id) {
    return DescriptorSafe(GetText(w, id));
}

void LoadServerFields(Window* w, const ServerFieldIds& ids, const ConnectionSettings& s,
                      std::string_view prefix) {
    HostPort hp = SplitHostPort(std::string_view(s.name).substr(prefix.size()));
    SetText(w, ids.host, hp.host);
    if (hp.port != 0) SetNumber(w, ids.port, hp.port);
    std::string route = SettingValue(s, "RouteName");
    SetText(w, ids.routeName, route.empty() ? s.name : route);
    SetText(w, ids.user, SettingValue(s, "UserName"));
    SetText(w, ids.password, SettingValue(s, "Password"));
}

bool CheckServerFields(Window* w, int hostId, int portId, std::string* host, unsigned* port) {
    // An IPv6 address goes into the name in square brackets so that the port after the last
    // ":" stays readable; a "#n" suffix stays after them.
    std::string h = TrimBlanks(FieldText(w, hostId));
    size_t hash = h.find('#');
    std::string base = h.substr(0, hash);
    if (base.find(':') != std::string::npos && base[0] != '[')
        h = "[" + base + "]" + (hash == std::string::npos ? "" : h.substr(hash));
    if (h.empty()) {
        ShowFieldError(w, "Field is required", hostId);
        return false;
    }
    std::string portText = TrimBlanks(GetText(w, portId));
    if (portText.empty()) {
        ShowFieldError(w, "Field is required", portId);
        return false;
    }
    if (!ParsePortNumber(portText, port)) {
        ShowFieldError(w, "Invalid Port Number", portId);
        return false;
    }
    *host = h;
    return true;
}

bool CheckOptionalPort(Window* w, int id, unsigned* port) {
    std::string text = TrimBlanks(GetText(w, id));
    *port = 0;
    if (text.empty() || ParsePortNumber(text, port)) return true;
    ShowFieldError(w, "Invalid Port Number", id);
    return false;
}

std::string NetworkConnectionName(std::string_view prefix, const std::string& host, unsigned port) {
    return std::string(prefix) + host + ":" + std::to_string(port);
}

std::string ResolveNameClash(std::string_view prefix, std::string host, unsigned port,
                             const std::string& oldName, const std::vector<std::string>& names) {
    std::string name = NetworkConnectionName(prefix, host, port);
    if (ini::NamesEqual(name, oldName)) return host;
    std::unordered_set<std::string> taken;
    for (const std::string& n : names) taken.insert(LowerAscii(n));
    std::string base = host.substr(0, host.find('#'));
    for (unsigned counter = 2; taken.count(LowerAscii(name)) != 0; ++counter) {
        host = base + "#" + std::to_string(counter);
        name = NetworkConnectionName(prefix, host, port);
        if (ini::NamesEqual(name, oldName)) break;
    }
    return host;
}

std::string UnclashedName(std::string_view prefix, std::string* host, unsigned port,
                          const std::string& oldName, std::vector<std::string> (*names)()) {
    *host =
        ResolveNameClash(prefix, *host, port, oldName, names ? names() : SmscPageConnectionNames());
    return NetworkConnectionName(prefix, *host, port);
}

TemplateRows OkCancelRows() {
    return {{Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")}};
}

std::string ServerText(const std::string& host, unsigned port) {
    return host + ":" + std::to_string(port);
}

bool ConfirmTest(Window* w, bool existing, bool (*gatewayActive)()) {
    if (!existing || !gatewayActive || !gatewayActive()) return true;
    return MessageBox(w, "Gateway service is active.  Do you wish to test the SMSC connection?",
                      kProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

TestFailure RunConnectionTest(ProgressSetter setter, const std::function<TestFailure()>& test) {
    int previous = ShowWaitCursor();
    if (setter) setter(ForwardProgress, nullptr);
    TestFailure outcome = test();
    if (setter) setter(nullptr, nullptr);
    RestoreCursor(previous);
    return outcome;
}

bool ReportTestOutcome(Window* w, const TestFailure& failure, const char* okText) {
    if (failure.message.empty()) {
        MessageBox(w, okText, kProgramTitle, MB_OK | MB_ICONINFORMATION);
        return true;
    }
    int answer =
        MessageBox(w, failure.message, kProgramTitle, MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2);
    SetFocus(w, failure.focus);
    return answer == IDYES;
}

bool TestIfWanted(Window* w, bool existing, bool (*gatewayActive)(), ProgressSetter setter,
                  const std::function<TestFailure()>& test, const char* okText) {
    return !ConfirmTest(w, existing, gatewayActive) ||
           ReportTestOutcome(w, RunConnectionTest(setter, test), okText);
}

void AppendChangedSettings(std::string* descriptor, const StoredSection& stored,
                           const std::vector<DialogSetting>& settings) {
    for (const DialogSetting& s : settings)
        AppendIfChanged(descriptor, stored, s.key, s.value, s.exact);
}

std::string KeepAliveValue(std::string_view text) {
    uint32_t seconds = ReadNumber(TrimBlanks(text));
    return seconds == 0 ? std::string() : std::to_string(seconds);
}

std::string PortValue(unsigned port) {
    return port == 0 ? std::string() : std::to_string(port);
}
