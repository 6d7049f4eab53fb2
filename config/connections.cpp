// Connection names, sections and the connection list of [SMSGW].
#include "config/connections.h"

#include <cstdio>

#include "libs/smsuser/smsuser.h"

namespace {

constexpr const char* kPrefixes[] = {"SMPP - ", "HTTP - ", "UCP - ", "CIMD - ", "IPModem - ",
                                     "VelmSMSModem - "};
constexpr unsigned kListScanEnd = 201;  // the list is read through this number whatever its gaps
constexpr size_t kDisplayMax = 149;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ini::NamesEqual(text.substr(0, prefix.size()), prefix);
}

std::string ModemKey(unsigned n) { return "Modem" + std::to_string(n); }

// Reads Modem<n> through the support library, as the protocol libraries see it.
std::string ReadListKey(unsigned n, size_t maxLen) {
    std::string buf(maxLen + 1, '\0');
    unsigned long len =
        SMSIniGetProfileString("SMSGW", ModemKey(n).c_str(), "", buf.data(), buf.size());
    buf.resize(len);
    return buf;
}

std::string Cut(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

}  // namespace

bool HasConnectionPrefix(std::string_view name) {
    for (const char* p : kPrefixes)
        if (StartsWithNoCase(name, p)) return true;
    return false;
}

std::string ConnectionSection(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 16);
    // A modem name that already carries "Modem - " (a section name turned back into a name)
    // maps to the same section as the bare name.
    if (!HasConnectionPrefix(name) && !StartsWithNoCase(name, "Modem - ")) out = "Modem - ";
    for (char c : name) {
        if (c == '[')
            out += "\\x5B";
        else if (c == ']')
            out += "\\x5D";
        else
            out += c;
    }
    return out;
}

std::string SectionConnectionName(std::string_view section) {
    std::string out;
    out.reserve(section.size());
    for (size_t i = 0; i < section.size(); ++i) {
        std::string_view rest = section.substr(i);
        if (rest.substr(0, 4) == "\\x5B") {
            out += '[';
            i += 3;
        } else if (rest.substr(0, 4) == "\\x5D") {
            out += ']';
            i += 3;
        } else {
            out += section[i];
        }
    }
    return out;
}

std::vector<std::string> ReadConnectionList(size_t maxLen) {
    std::vector<std::string> names;
    for (unsigned n = 1;; ++n) {
        std::string v = ReadListKey(n, maxLen);
        if (!v.empty())
            names.push_back(std::move(v));
        else if (n >= kListScanEnd)
            break;
    }
    return names;
}

void AddConnectionListChanges(SettingsBatch* batch, const std::vector<std::string>& names) {
    const std::string& path = batch->path.empty() ? SmsgwIniPath() : batch->path;
    unsigned n = 1;
    for (; n <= names.size(); ++n) batch->Write("SMSGW", ModemKey(n), names[n - 1]);
    for (;; ++n) {
        std::string key = ModemKey(n);
        bool has = !ini::ReadString(path, "SMSGW", key).empty();
        if (has)
            batch->Write("SMSGW", key, std::nullopt);
        else if (n >= kListScanEnd)
            break;
    }
}

bool WriteConnectionList(const std::vector<std::string>& names) {
    SettingsBatch batch;
    AddConnectionListChanges(&batch, names);
    return batch.Commit();
}

std::string ConnectionRouteName(std::string_view name) {
    std::string route = ReadSetting(ConnectionSection(name), "RouteName");
    return Cut(route.empty() ? std::string(name) : route, kDisplayMax);
}

std::string FormatConnectionDisplayText(std::string_view routeName, std::string_view name) {
    if (routeName.empty()) return Cut(std::string(name), kDisplayMax);
    std::string text;
    text.reserve(routeName.size() + name.size() + 3);
    text.append(routeName).append(" (").append(name).append(")");
    return Cut(std::move(text), kDisplayMax);
}

bool FindConnection(std::string_view text) {
    for (unsigned n = 1;; ++n) {
        std::string name = ReadListKey(n, 499);
        if (name.empty()) return false;
        if (ini::NamesEqual(name, text)) return true;
        std::string route = ReadSetting(ConnectionSection(name), "RouteName");
        if (!route.empty() && ini::NamesEqual(route, text)) return true;
    }
}

HostPort SplitHostPort(std::string_view text) {
    HostPort hp;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) {
            hp.host = std::string(text);
            return hp;
        }
        // A "#n" suffix that keeps two connections to one server apart stays with the host.
        size_t end = close + 1;
        if (end < text.size() && text[end] == '#') {
            ++end;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        }
        hp.host = std::string(text.substr(0, end));
        if (end < text.size() && text[end] == ':') portText = text.substr(end + 1);
    } else {
        size_t colon = text.find(':');
        hp.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) portText = text.substr(colon + 1);
    }
    hp.port = LeadingPort(portText);
    return hp;
}
