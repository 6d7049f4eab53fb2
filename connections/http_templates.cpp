// The HTTP server types: the built-in presets, the listing of the template directories and the
// reading of their TEMPLATE.INI.
#include "connections/http_templates.h"

#include <algorithm>

#include "config/settings.h"
#include "connections/network_dialog.h"
#include "platform/contained_files.h"

namespace {

const std::vector<HttpServerPreset> kPresets = {
    {"Custom", nullptr, nullptr, false},
    {"Velm SMS", "/?PhoneNumber=@@PhoneNumber@@&Text=@@Text@@",
     "/?PhoneNumber=@@PhoneNumber@@&Binary=1&Data=@@Data@@&UDH=@@UDH@@&pid=@@pid@@&dcs=@@dcs@@",
     true},
    {"BT Ignite",
     "/IgniteSolns/sms-bin/wapper.pl?user=@@UserName@@&pass=@@Password@@&number=@@PhoneNumber@@"
     "&message=@@Text@@",
     "/IgniteSolns/sms-bin/wapper.pl?user=@@UserName@@&pass=@@Password@@&number=@@PhoneNumber@@"
     "&binary=1&message=@@UDH@@@@Data@@",
     false},
};

// The longest value the dialog's field takes for each key it reads from a template; a longer
// value would be cut, so the template is refused instead.
struct KeyLimit {
    const char* key;
    size_t max;
};
const KeyLimit kKeyLimits[] = {
    {"HostName", 8191},  {"RootURL", 249},    {"UserName", 149},
    {"Password", 149},   {"HTTPProxy", 8191}, {"SenderAddress", 500},
    {"ThreadCount", 10}, {"Charset", 100},    {"HostPort", 10},
};

// A UTF-8 text without control characters (TAB aside), as a name stored as a ServerType value
// must be: it travels in a descriptor and an INI line and is shown in the browser.
bool StorableName(std::string_view name) {
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return false;
        size_t len = c < 0x80           ? 1
                     : (c >> 5) == 0x6  ? 2
                     : (c >> 4) == 0xE  ? 3
                     : (c >> 3) == 0x1E ? 4
                                        : 0;
        if (len == 0 || i + len > name.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

bool NameLess(const std::string& a, const std::string& b) {
    std::string la = LowerAscii(a), lb = LowerAscii(b);
    return la != lb ? la < lb : a < b;
}

// The listable template directories of one HTTPSMSC directory, sorted.
std::vector<std::string> TemplateNames(const std::string& base) {
    std::vector<std::string> names;
    for (std::string& name : contained::InsideSubdirectories(base)) {
        if (name[0] == '.' || !StorableName(name) || FindHttpServerPreset(name)) continue;
        if (!contained::Exists(base + name + "/" + kHttpTemplateFile)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

// What makes a text no template file, or empty when it may be one.
std::string TextFault(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "is empty";
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            return "is not a text file (it holds control characters or NUL bytes)";
    }
    return std::string();
}

}  // namespace

const std::vector<HttpServerPreset>& HttpServerPresets() {
    return kPresets;
}

const HttpServerPreset* FindHttpServerPreset(std::string_view name) {
    for (const HttpServerPreset& p : kPresets)
        if (ini::NamesEqual(p.name, name)) return &p;
    return nullptr;
}

std::vector<HttpTemplateType> ListHttpTemplateTypes(const std::string& privateDir,
                                                    const std::string& programDir) {
    std::vector<HttpTemplateType> types;
    std::vector<std::string> seen;  // lower-case names listed so far
    for (const std::string& dir : {privateDir, programDir}) {
        if (dir.empty()) continue;
        std::string base = dir + kHttpTemplateDir + "/";
        for (std::string& name : TemplateNames(base)) {
            std::string lower = LowerAscii(name);
            if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
            seen.push_back(lower);
            types.push_back({std::move(name), base});
        }
        // The same directory given twice (private data directory = program directory) lists
        // its templates once: the loop's name check sees to that.
    }
    return types;
}

std::string HttpTemplate::Value(std::string_view key) const {
    auto it = send.find(LowerAscii(key));
    return it == send.end() ? std::string() : it->second;
}

bool ParseHttpTemplate(std::string_view text, HttpTemplate* out, std::string* why) {
    out->send.clear();
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    *why = TextFault(text);
    if (!why->empty()) return false;
    bool inSend = false, found = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string trimmed = TrimBlanks(text.substr(pos, end - pos));
        std::string_view line = trimmed;
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            std::string name =
                TrimBlanks(line.substr(1, close == line.npos ? line.npos : close - 1));
            // Only the first [Send] counts, as a private-profile read finds the first section.
            inSend = !found && ini::NamesEqual(name, "Send");
            found = found || inSend;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSend || eq == std::string_view::npos) continue;
        std::string key = LowerAscii(TrimBlanks(line.substr(0, eq)));
        if (!key.empty()) out->send.emplace(key, TrimBlanks(line.substr(eq + 1)));
    }
    if (!found) {
        *why = "has no [Send] section";
        return false;
    }
    for (const KeyLimit& k : kKeyLimits) {
        if (out->Value(k.key).size() > k.max) {
            *why = std::string("has a ") + k.key + " longer than " + std::to_string(k.max) +
                   " characters";
            return false;
        }
    }
    return true;
}

bool ReadHttpTemplate(const HttpTemplateType& type, HttpTemplate* out, std::string* why) {
    std::string relative = type.name + "/" + kHttpTemplateFile;
    std::string text, fault;
    bool ok = contained::ReadFileInside(type.base, relative, kMaxHttpTemplateSize, &text, &fault) &&
              ParseHttpTemplate(text, out, &fault);
    if (!ok) *why = type.base + relative + " " + fault;
    return ok;
}
