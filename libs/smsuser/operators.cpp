// The operator database reader: a small XML reader, enough for serviceproviders.xml (elements,
// attributes in either quote, comments, the declaration and DOCTYPE, character references),
// that collects the MMS access points of the GSM operators.
#include "libs/smsuser/operators.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ReadWhole refuses larger files before loading the whole file into memory.
constexpr size_t kMaxDatabase = 64u << 20;  // the real file is about 400 KB

// Each thread sees the message of its own last failure; OperatorSettingsError hands out this
// string's buffer, which stays valid until that thread's next call changes it.
thread_local std::string t_error;

std::string DatabasePath() {
    // A non-empty variable overrides the standard location; an empty one is ignored.
    const char* env = getenv("VELMSMS_SERVICEPROVIDERS");
    if (env && *env) return env;
    return "/usr/share/mobile-broadband-provider-info/serviceproviders.xml";
}

// stat comes first so that a directory, device or oversized file is refused before it is opened;
// each failure leaves its reason in t_error.
bool ReadWhole(const std::string& path, std::string* text) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        t_error = path + " does not exist";
        return false;
    }
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxDatabase) {
        t_error = path + " is not an operator database (not a regular file, or too big)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        t_error = path + " cannot be read: " + strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string* out, unsigned long cp) {
    // NUL, values beyond the Unicode range and surrogate halves add nothing. For 0xe9 the second
    // branch gives 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9.
    if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return;
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

// Text with its references replaced; control characters dropped, blanks at the ends trimmed.
std::string Decode(const std::string& raw) {
    // A reference counts only when its ';' lies within 10 characters of the '&'; unknown or
    // malformed references stay as literal text.
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '&') {
            size_t semi = raw.find(';', i);
            if (semi != std::string::npos && semi - i <= 10) {
                std::string ref = raw.substr(i + 1, semi - i - 1);
                static const std::map<std::string, char> kNamed = {
                    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
                auto it = kNamed.find(ref);
                if (it != kNamed.end()) {
                    out.push_back(it->second);
                    i = semi;
                    continue;
                }
                // For "&#x41;" ref is "#x41", read as hex 0x41 = 65 and appended as 'A'. A ref of
                // "#" alone, or one with trailing non-digits, falls through and is kept literally.
                if (ref.size() > 1 && ref[0] == '#') {
                    bool hex = ref[1] == 'x' || ref[1] == 'X';
                    const char* digits = ref.c_str() + (hex ? 2 : 1);
                    char* end = nullptr;
                    unsigned long cp = strtoul(digits, &end, hex ? 16 : 10);
                    if (end && *end == '\0' && end != digits) {
                        AppendUtf8(&out, cp);
                        i = semi;
                        continue;
                    }
                }
            }
        }
        // Tabs, newlines and other control bytes become spaces, so only those at the ends
        // disappear in the trim. Bytes of 0x80 and above are kept because the test is unsigned.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        out.push_back(c);
    }
    size_t b = out.find_first_not_of(' ');
    size_t e = out.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// closing marks </x> and selfClosing marks <x/>. attrs keeps the last value of a repeated key.
struct Tag {
    std::string name;
    std::map<std::string, std::string> attrs;
    bool closing = false, selfClosing = false;
};

// Reads the tag starting at text[pos] == '<'; false for markup that is not an element
// (comments, declarations), with pos moved past it either way. Unterminated markup ends the
// document.
bool ReadTag(const std::string& text, size_t* pos, Tag* tag, bool* broken) {
    size_t p = *pos;
    if (text.compare(p, 4, "<!--") == 0) {
        size_t e = text.find("-->", p + 4);
        *broken = e == std::string::npos;
        *pos = *broken ? text.size() : e + 3;
        return false;
    }
    // Declarations, DOCTYPE and processing instructions end at their first '>'.
    if (text.compare(p, 2, "<!") == 0 || text.compare(p, 2, "<?") == 0) {
        size_t e = text.find('>', p);
        *broken = e == std::string::npos;
        *pos = *broken ? text.size() : e + 1;
        return false;
    }
    *tag = Tag{};
    ++p;
    if (p < text.size() && text[p] == '/') {
        tag->closing = true;
        ++p;
    }
    size_t n = p;
    while (n < text.size() && !strchr(" \t\r\n/>", text[n])) ++n;
    tag->name = text.substr(p, n - p);
    p = n;
    for (;;) {
        while (p < text.size() && strchr(" \t\r\n", text[p])) ++p;
        if (p >= text.size()) {
            *broken = true;
            *pos = text.size();
            return false;
        }
        if (text[p] == '>') {
            *pos = p + 1;
            // An empty name such as "<>" is skipped without marking the document broken.
            return !tag->name.empty();
        }
        // A '/' anywhere among the attributes marks the tag self-closing.
        if (text[p] == '/') {
            tag->selfClosing = true;
            ++p;
            continue;
        }
        size_t eq = p;
        while (eq < text.size() && !strchr("= \t\r\n/>", text[eq])) ++eq;
        std::string key = text.substr(p, eq - p);
        p = eq;
        while (p < text.size() && strchr(" \t\r\n", text[p])) ++p;
        std::string value;
        if (p < text.size() && text[p] == '=') {
            ++p;
            while (p < text.size() && strchr(" \t\r\n", text[p])) ++p;
            // Only quoted values are read. After '=' an unquoted value is left for the next turn
            // of the loop, which reads it as another key with an empty value.
            if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
                size_t close = text.find(text[p], p + 1);
                if (close == std::string::npos) {
                    *broken = true;
                    *pos = text.size();
                    return false;
                }
                value = Decode(text.substr(p + 1, close - p - 1));
                p = close + 1;
            }
        }
        // A key is empty when p stands on '=' or another stop character; stepping over it keeps
        // the loop moving.
        if (key.empty())
            ++p;  // a stray character: step over it
        else
            tag->attrs[key] = value;
    }
}

// mms is set by a usage child of type mms; Parse keeps an access point only with this flag and an
// mmsc URL.
struct MmsApn {
    std::string apn, name, login, password, proxy, url;
    bool mms = false;
};

struct Provider {
    std::string country, name;
    std::vector<MmsApn> apns;
};

// One flat entry per kept MMS access point. OperatorEntry points into these strings, so rows must
// outlive the callbacks.
struct Row {
    std::string code, country, provider, apn, login, password, proxy, url;
};

// Each data line is a two-letter code, a tab, then the name. "AD\tAndorra" gives names["ad"] =
// "Andorra", lower-cased to match the database's codes. A missing file gives an empty map.
std::map<std::string, std::string> CountryNames() {
    std::map<std::string, std::string> names;
    std::ifstream in("/usr/share/zoneinfo/iso3166.tab");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == 2) {
            std::string code = line.substr(0, 2);
            for (char& c : code) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            names[code] = line.substr(3);
        }
    }
    return names;
}

// Walks the document; false when it is not an operator database.
bool Parse(const std::string& text, std::vector<Provider>* providers) {
    std::vector<std::string> stack;
    std::string country;
    Provider current;
    MmsApn apn;
    bool inProvider = false, inApn = false, sawRoot = false, rootEnded = false, broken = false;
    size_t pos = 0;
    std::string textSince;
    while (pos < text.size()) {
        size_t lt = text.find('<', pos);
        if (lt == std::string::npos) break;
        // The text between the previous tag and this one; at a closing tag of a leaf element it is
        // that element's content.
        textSince = text.substr(pos, lt - pos);
        pos = lt;
        Tag tag;
        if (!ReadTag(text, &pos, &tag, &broken)) {
            if (broken) break;
            continue;
        }
        if (tag.closing) {
            const std::string value = Decode(textSince);
            // A matched closing tag still has its own element on top of the stack, so the entry
            // below the top is the parent.
            const std::string parent = stack.size() >= 2 ? stack[stack.size() - 2] : "";
            // Only direct children of apn fill its fields; a later element of the same name
            // overwrites an earlier one.
            if (inApn && parent == "apn") {
                if (tag.name == "mmsc")
                    apn.url = value;
                else if (tag.name == "mmsproxy")
                    apn.proxy = value;
                else if (tag.name == "username")
                    apn.login = value;
                else if (tag.name == "password")
                    apn.password = value;
                else if (tag.name == "name")
                    apn.name = value;
            } else if (inProvider && tag.name == "name" && parent == "provider" &&
                       current.name.empty()) {
                current.name = value;
            }
            if (tag.name == "serviceproviders") rootEnded = true;
            if (tag.name == "apn" && inApn) {
                if (apn.mms && !apn.url.empty()) current.apns.push_back(apn);
                inApn = false;
            } else if (tag.name == "provider" && inProvider) {
                if (!current.apns.empty()) providers->push_back(current);
                inProvider = false;
            }
            // Pop to the matching element (tolerates unclosed ones in between).
            for (size_t i = stack.size(); i-- > 0;)
                if (stack[i] == tag.name) {
                    stack.resize(i);
                    break;
                }
            // An unmatched closing tag pops nothing. A document nested deeper than 256 levels is
            // refused without a message.
            if (stack.size() > 256) return false;
            continue;
        }
        if (tag.name == "serviceproviders") sawRoot = true;
        // Providers take the code of the last country tag seen before them.
        if (tag.name == "country") country = tag.attrs["code"];
        if (tag.name == "provider") {
            current = Provider{};
            current.country = country;
            inProvider = true;
        }
        // Only an apn directly inside gsm within a provider is read.
        if (tag.name == "apn" && inProvider && !stack.empty() && stack.back() == "gsm") {
            apn = MmsApn{};
            apn.apn = tag.attrs["value"];
            // A self-closing apn has no usage or mmsc children, so it is never collected.
            inApn = !tag.selfClosing;
        }
        if (tag.name == "usage" && inApn && tag.attrs["type"] == "mms") apn.mms = true;
        // Self-closing elements never enter the stack, since no closing tag will pop them.
        if (!tag.selfClosing) stack.push_back(tag.name);
        if (stack.size() > 256) return false;
    }
    if (!sawRoot) {
        t_error = "the file is not a mobile broadband provider database";
        return false;
    }
    // A cut or damaged file is not a database with fewer operators.
    if (broken || !rootEnded) {
        t_error = "the file ends before the end of the database (damaged or cut short)";
        return false;
    }
    return true;
}

}  // namespace

extern "C" int OperatorSettingsListAvailable(void) {
    struct stat st;
    return stat(DatabasePath().c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

extern "C" const char* OperatorSettingsError(void) {
    return t_error.c_str();
}

extern "C" int OperatorSettingsList(void (*fn)(void* context, const OperatorEntry* entry),
                                    void* context) {
    // Cleared first, so the error reads "" after a success.
    t_error.clear();
    std::string path = DatabasePath(), text;
    if (!ReadWhole(path, &text)) return -1;
    std::vector<Provider> providers;
    if (!Parse(text, &providers)) {
        // Parse leaves t_error empty when it refuses a document for its depth, hence the general
        // message.
        t_error = path + ": " + (t_error.empty() ? "cannot be read as XML" : t_error);
        return -1;
    }
    std::map<std::string, std::string> names = CountryNames();
    std::vector<Row> rows;
    for (const Provider& p : providers) {
        for (const MmsApn& a : p.apns) {
            Row r;
            r.code = p.country;
            auto it = names.find(p.country);
            if (it != names.end()) {
                r.country = it->second;
            } else {
                r.country = p.country;
                for (char& c : r.country)
                    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            }
            // An operator without a name is listed under its APN.
            r.provider = p.name.empty() ? a.apn : p.name;
            if (p.apns.size() > 1) r.provider += " (" + (a.name.empty() ? a.apn : a.name) + ")";
            r.apn = a.apn;
            r.login = a.login;
            r.password = a.password;
            r.proxy = a.proxy;
            r.url = a.url;
            rows.push_back(r);
        }
    }
    // Sorted by country name byte by byte, then by operator ignoring case. The stable sort keeps
    // the database order among equal rows.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.country != b.country) return a.country < b.country;
        return strcasecmp(a.provider.c_str(), b.provider.c_str()) < 0;
    });
    // Two access points of one operator with the same name: number them so each can be told.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j].country == rows[i].country &&
               rows[j].provider == rows[i].provider)
            ++j;
        for (size_t k = i + 1; k < j; ++k) rows[k].provider += " " + std::to_string(k - i + 1);
        i = j;
    }
    for (const Row& r : rows) {
        // The pointers point into rows, which lives until this function returns, so they stay
        // valid during each callback.
        OperatorEntry e{r.code.c_str(),  r.country.c_str(),  r.provider.c_str(), r.apn.c_str(),
                        r.login.c_str(), r.password.c_str(), r.proxy.c_str(),    r.url.c_str()};
        // A null fn only counts the entries.
        if (fn) fn(context, &e);
    }
    return static_cast<int>(rows.size());
}
