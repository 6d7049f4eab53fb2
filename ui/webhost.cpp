// The web host: serves the browser client, streams the window stack over server-sent events
// and queues the browser's input for the UI thread. HTTP threads only read published
// snapshots; dialog state is touched by the UI thread alone.
#include "ui/webhost.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/httpd.h"
#include "platform/process.h"
#include "platform/userfiles.h"
#include "ui/internal.h"

struct WebAsset {
    const char* name;
    const char* type;
    const char* data;
    size_t size;
};
extern const WebAsset kWebAssets[];

using namespace ui;

namespace {

const char* const kDefaultAddr = "127.0.0.1:8810";
const size_t kLogLimit = 4000;
// Browser tabs with an event stream; more are refused (each costs memory for its backlog).
const int kMaxStreams = 16;
// The largest input the browser may post: a long selection or a long text.
const size_t kMaxPost = 4u << 20;

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- JSON ----------------------------------------------------------------------------------

void JsonString(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '<':
                out += "\\u003c";
                continue;
        }
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Keep well-formed UTF-8; any other byte becomes U+FFFD so the stream stays valid JSON.
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = len > 0 && i + len <= s.size() && !(c == 0xC0 || c == 0xC1 || c > 0xF4);
        for (int k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(s.data() + i, len);
            i += len - 1;
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    out += '"';
}

void Key(std::string& out, const char* key) {
    if (out.back() != '{' && out.back() != '[') out += ',';
    out += '"';
    out += key;
    out += "\":";
}
void KeyInt(std::string& out, const char* key, long long v) {
    Key(out, key);
    out += std::to_string(v);
}
void KeyStr(std::string& out, const char* key, std::string_view v) {
    Key(out, key);
    JsonString(out, v);
}

const char* KindName(WinKind k) {
    switch (k) {
        case WinKind::Dialog:
            return "dialog";
        case WinKind::Page:
            return "page";
        case WinKind::Sheet:
            return "sheet";
        case WinKind::MessageBox:
            return "msgbox";
    }
    return "dialog";
}

// Rows of a list the browser shows: only the visible window of rows is ever sent.
void ListRows(std::string& out, Window* w, ControlState& c) {
    int count = ItemCount(w, c.def.id);
    int top = std::min(c.viewTop, std::max(0, count - 1));
    int end = std::min(count, top + c.viewCount);
    bool isVirtual = (c.def.flags & UI_VIRTUAL) != 0;
    KeyInt(out, "top", top);
    Key(out, "rows");
    out += '[';
    std::string cell;
    for (int r = top; r < end; ++r) {
        if (r > top) out += ',';
        if (!isVirtual) {
            JsonString(out, c.items[r]);
            continue;
        }
        std::string row;
        size_t cols = std::max<size_t>(c.columns.size(), 1);
        for (size_t col = 0; col < cols; ++col) {
            cell.clear();
            Event e;
            e.msg = UI_GETROW;
            e.id = c.def.id;
            e.row = r;
            e.col = static_cast<int>(col);
            e.text = &cell;
            Send(w, e);
            if (col) row += '\t';
            for (char ch : cell) row += ch == '\t' ? ' ' : ch;
        }
        JsonString(out, row);
    }
    out += ']';
}

// The window's own fields and layout, without its controls (left open for them).
std::string HeadJson(Window* w) {
    std::string out = "{";
    KeyInt(out, "id", w->serial);
    KeyStr(out, "kind", KindName(w->kind));
    KeyStr(out, "name", w->name);
    KeyStr(out, "title", w->title);
    KeyInt(out, "width", w->width);
    KeyInt(out, "focus", w->focus);
    KeyInt(out, "fs", w->focusSerial);
    KeyInt(out, "ended", w->ended ? 1 : 0);
    if (w->kind == WinKind::MessageBox) {
        KeyStr(out, "text", w->text);
        unsigned icon = w->mbFlags & 0xF0;
        KeyStr(out, "icon",
               icon == MB_ICONERROR         ? "error"
               : icon == MB_ICONQUESTION    ? "question"
               : icon == MB_ICONWARNING     ? "warning"
               : icon == MB_ICONINFORMATION ? "info"
                                            : "");
    }
    if (w->sheetState) {
        SheetState& s = *w->sheetState;
        Key(out, "pages");
        out += '[';
        for (size_t i = 0; i < s.titles.size(); ++i) {
            if (i) out += ',';
            JsonString(out, s.titles[i]);
        }
        out += ']';
        KeyInt(out, "active", s.active);
        KeyInt(out, "page", s.active >= 0 && s.pages[s.active] ? s.pages[s.active]->serial : 0);
        KeyInt(out, "apply", s.applyEnabled ? 1 : 0);
        KeyInt(out, "help", s.help ? 1 : 0);
    }
    if (w->sheet) KeyInt(out, "sheet", w->sheet->serial);
    Key(out, "layout");
    out += '[';
    for (size_t r = 0; r < w->rows.size(); ++r) {
        if (r) out += ',';
        out += '[';
        for (size_t k = 0; k < w->rows[r].size(); ++k) {
            if (k) out += ',';
            out += std::to_string(w->rows[r][k]);
        }
        out += ']';
    }
    out += ']';
    return out;
}

// A chart's data: title, summary, slots, ticks as [slot, label], bars and line.
void ChartJson(std::string& out, const ChartData& d) {
    auto numbers = [&out](const char* key, const auto& values) {
        Key(out, key);
        out += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out += ',';
            out += std::to_string(values[i]);
        }
        out += ']';
    };
    auto texts = [&out](const char* key, const std::vector<std::string>& values) {
        Key(out, key);
        out += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out += ',';
            JsonString(out, values[i]);
        }
        out += ']';
    };
    auto series = [&](const char* key, const ChartSeries& s) {
        Key(out, key);
        out += '{';
        KeyStr(out, "name", s.name);
        numbers("v", s.values);
        numbers("at", s.at);
        texts("l", s.labels);
        out += '}';
    };
    Key(out, "chart");
    out += '{';
    KeyStr(out, "title", d.title);
    KeyStr(out, "summary", d.summary);
    KeyInt(out, "slots", d.slots);
    numbers("tickAt", d.tickAt);
    texts("ticks", d.ticks);
    series("bars", d.bars);
    series("line", d.line);
    out += '}';
}

// One control as the browser sees it.
std::string ControlJson(Window* w, ControlState& c) {
    std::string out = "{";
    KeyInt(out, "id", c.def.id);
    KeyInt(out, "k", c.def.kind);
    KeyInt(out, "f", c.def.flags);
    KeyInt(out, "w", c.def.width);
    KeyInt(out, "h", c.def.height);
    if (c.def.limit) KeyInt(out, "lim", c.def.limit);
    KeyStr(out, "t", c.text);
    KeyInt(out, "ts", c.textSerial);
    if (c.userSerial) KeyInt(out, "us", c.userSerial);
    KeyInt(out, "c", c.checked ? 1 : 0);
    KeyInt(out, "e", c.enabled ? 1 : 0);
    KeyInt(out, "v", c.visible ? 1 : 0);
    if (c.color) KeyInt(out, "col", c.color);
    if (c.def.extra && c.def.kind == UI_LISTBOX) KeyStr(out, "tabs", c.def.extra);
    if (c.def.kind == UI_CHART && c.chart) {
        KeyInt(out, "cs", c.chartSerial);
        ChartJson(out, *c.chart);
    }
    if (c.def.kind == UI_LISTBOX || c.def.kind == UI_COMBO || c.def.kind == UI_LISTVIEW) {
        KeyInt(out, "n", ItemCount(w, c.def.id));
        Key(out, "sel");
        out += '[';
        // A huge selection is cut: the browser only needs what it can show.
        for (size_t k = 0; k < c.sel.size() && k < 5000; ++k) {
            if (k) out += ',';
            out += std::to_string(c.sel[k]);
        }
        out += ']';
        KeyInt(out, "rs", c.rowsSerial);
        if (c.def.kind == UI_COMBO) {
            Key(out, "items");
            out += '[';
            for (size_t k = 0; k < c.items.size(); ++k) {
                if (k) out += ',';
                JsonString(out, c.items[k]);
            }
            out += ']';
        } else {
            ListRows(out, w, c);
        }
        if (c.def.kind == UI_LISTVIEW) {
            Key(out, "cols");
            out += '[';
            for (size_t k = 0; k < c.columns.size(); ++k) {
                if (k) out += ',';
                out += '{';
                KeyStr(out, "t", c.columns[k]);
                KeyInt(out, "w", c.columnWidths[k]);
                out += '}';
            }
            out += ']';
        }
        if (c.sortColumn >= 0) {
            KeyInt(out, "sort", c.sortColumn);
            KeyInt(out, "asc", c.sortAscending ? 1 : 0);
        }
        if (c.scrollSerial) {
            KeyInt(out, "st", c.scrollTo);
            KeyInt(out, "ss", c.scrollSerial);
        }
    }
    out += '}';
    return out;
}

// A window as sent: its own fields and its controls apart, so that a change of one control
// travels alone.
struct WindowJson {
    std::string head;  // "{...,"layout":[...]" left open
    std::vector<std::string> ctls;
};

WindowJson SnapshotParts(Window* w) {
    WindowJson j;
    j.head = HeadJson(w);
    for (ControlState& c : w->controls) j.ctls.push_back(ControlJson(w, c));
    return j;
}

std::string Join(const WindowJson& j) {
    std::string out = j.head + ",\"ctls\":[";
    for (size_t i = 0; i < j.ctls.size(); ++i) {
        if (i) out += ',';
        out += j.ctls[i];
    }
    out += "]}";
    return out;
}

std::string Snapshot(Window* w) {
    return Join(SnapshotParts(w));
}

// ---- published state shared with the server thread -----------------------------------------

struct Published {
    std::mutex mutex;
    std::deque<std::pair<uint64_t, std::string>> log;  // seq, SSE event text
    uint64_t nextSeq = 1;
    std::map<int, std::string> windows;  // serial -> snapshot
    std::string stack = "[]";
    int busyDepth = 0;
    uint64_t busySince = 0;
    std::vector<std::string> progress;
    bool stopping = false;
    int clients = 0;
    httpd::Server* server = nullptr;  // told of news; cleared before it stops
};
Published g_pub;

std::atomic<uint64_t> g_dispatchSince{0};

std::string SseEvent(const char* type, const std::string& data) {
    return std::string("event: ") + type + "\ndata: " + data + "\n\n";
}

std::string BusyJson() {  // under g_pub.mutex
    std::string out = "{";
    KeyInt(out, "depth", g_pub.busyDepth);
    KeyInt(out, "elapsed", g_pub.busyDepth ? static_cast<long long>(NowMs() - g_pub.busySince) : 0);
    Key(out, "lines");
    out += '[';
    for (size_t i = 0; i < g_pub.progress.size(); ++i) {
        if (i) out += ',';
        JsonString(out, g_pub.progress[i]);
    }
    out += "]}";
    return out;
}

// Adds an event for every stream and tells the server (under g_pub.mutex).
void PushLocked(const std::string& event) {
    g_pub.log.emplace_back(g_pub.nextSeq++, event);
    while (g_pub.log.size() > kLogLimit) g_pub.log.pop_front();
    if (g_pub.server) httpd::Wake(g_pub.server);
}

// The whole current state, for a new or lagging stream.
std::string FullStateLocked() {
    std::string out = SseEvent("reset", "{}");
    for (auto& [serial, json] : g_pub.windows) out += SseEvent("win", json);
    out += SseEvent("stack", g_pub.stack);
    out += SseEvent("busy", BusyJson());
    return out;
}

// What each tab was last sent, per window (UI thread only).
std::map<int, WindowJson> g_sent;

// UI thread: send what changed since the last turn: a whole window when its own fields changed,
// else only the controls that changed.
void Publish() {
    std::vector<std::pair<int, WindowJson>> changed;
    std::string stack = "[";
    std::vector<int> live;
    for (Window* w : Stack()) {
        if (stack.size() > 1) stack += ',';
        stack += std::to_string(w->serial);
        live.push_back(w->serial);
        std::vector<Window*> parts{w};
        if (w->sheetState)
            for (Window* p : w->sheetState->pages)
                if (p) parts.push_back(p);
        for (Window* p : parts) {
            if (p != w) live.push_back(p->serial);
            if (!p->dirty) continue;
            p->dirty = false;
            changed.emplace_back(p->serial, SnapshotParts(p));
        }
    }
    stack += ']';
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    for (auto& [serial, json] : changed) {
        auto it = g_sent.find(serial);
        if (it != g_sent.end() && it->second.head == json.head &&
            it->second.ctls.size() == json.ctls.size()) {
            for (size_t i = 0; i < json.ctls.size(); ++i) {
                if (json.ctls[i] == it->second.ctls[i]) continue;
                PushLocked(SseEvent("ctl", "{\"id\":" + std::to_string(serial) + ",\"i\":" +
                                               std::to_string(i) + ",\"c\":" + json.ctls[i] + "}"));
            }
        } else {
            PushLocked(SseEvent("win", Join(json)));
        }
        g_pub.windows[serial] = Join(json);
        g_sent[serial] = std::move(json);
    }
    if (stack != g_pub.stack) {
        g_pub.stack = stack;
        for (auto it = g_pub.windows.begin(); it != g_pub.windows.end();) {
            if (std::find(live.begin(), live.end(), it->first) == live.end()) {
                g_sent.erase(it->first);
                it = g_pub.windows.erase(it);
            } else {
                ++it;
            }
        }
        PushLocked(SseEvent("stack", stack));
    }
}

void Busy(int depth) {
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    if (depth > 0 && g_pub.busyDepth == 0) {
        g_pub.busySince = NowMs();
        g_pub.progress.clear();
    }
    if (depth == 0) g_pub.progress.clear();
    g_pub.busyDepth = depth;
    PushLocked(SseEvent("busy", BusyJson()));
}

void Progress(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    g_pub.progress.push_back(line);
    if (g_pub.progress.size() > 200) g_pub.progress.erase(g_pub.progress.begin());
    PushLocked(SseEvent("busy", BusyJson()));
}

void OpenInBrowser(const std::string& url) {
    std::string out = "{";
    KeyStr(out, "url", url);
    out += '}';
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    PushLocked(SseEvent("openurl", out));
}

void Dispatching(bool on) {
    g_dispatchSince = on ? NowMs() : 0;
}

// ---- sign-in and sessions ----------------------------------------------------------------------
//
// The address the program prints carries a one-time token. Its first use sets a cookie holding
// the session secret (named after the port, so consoles on other ports keep their own) and
// retires the token; the program then prints a fresh one-time address for another browser. The
// session secret lives as long as the program, re-launches included (it passes through the
// environment, never a command line), so open tabs reconnect.

struct HostConfig {
    std::string host;  // as configured
    int port = 0;
    bool tls = false;
    std::vector<std::string> hostNames;  // accepted Host header values
    std::string cookie;                  // the session cookie's name
};
HostConfig g_cfg;
bool g_running = false;

struct Auth {
    std::mutex mutex;
    std::string token;         // the one-time sign-in token now valid
    std::string session;       // the secret of every signed-in browser
    std::string redirectFile;  // the browser's redirect file, until its token is used
    std::string redirectDir;   // the directory made for it, or empty
};
Auth g_auth;

bool IsHex(const std::string& t, size_t size) {
    if (t.size() != size) return false;
    for (char c : t)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool RandomHex(size_t bytes, std::string* out) {
    unsigned char raw[32];
    if (bytes > sizeof raw || RAND_bytes(raw, static_cast<int>(bytes)) != 1) return false;
    out->clear();
    char hex[3];
    for (size_t i = 0; i < bytes; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", raw[i]);
        *out += hex;
    }
    return true;
}

bool SameSecret(const std::string& given, const std::string& secret) {
    return !secret.empty() && given.size() == secret.size() &&
           CRYPTO_memcmp(given.data(), secret.data(), given.size()) == 0;
}

std::string HostPort(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

std::string UrlWith(const std::string& token) {
    return std::string(g_cfg.tls ? "https://" : "http://") + HostPort(g_cfg.host, g_cfg.port) +
           "/?token=" + token;
}

// True when the request carries this console's session cookie (any of several cookies of that
// name may be the right one).
bool HasSession(const httpd::Request& req) {
    std::string cookies = httpd::Header(req, "Cookie");
    std::string session;
    {
        std::lock_guard<std::mutex> lock(g_auth.mutex);
        session = g_auth.session;
    }
    const std::string name = g_cfg.cookie + "=";
    size_t pos = 0;
    bool found = false;
    while ((pos = cookies.find(name, pos)) != std::string::npos) {
        if (pos == 0 || cookies[pos - 1] == ' ' || cookies[pos - 1] == ';') {
            size_t start = pos + name.size();
            size_t end = cookies.find(';', start);
            std::string value =
                cookies.substr(start, end == std::string::npos ? std::string::npos : end - start);
            found = SameSecret(value, session) || found;
        }
        pos += name.size();
    }
    return found;
}

void RemoveRedirectLocked() {
    userfiles::RemovePath(g_auth.redirectFile);
    userfiles::RemovePath(g_auth.redirectDir);
    g_auth.redirectFile.clear();
    g_auth.redirectDir.clear();
}

void Refuse(httpd::Response* res, int status, const char* why) {
    res->status = status;
    res->headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    res->body = why;
}

void SignIn(const httpd::Request& req, const std::string& token, httpd::Response* res) {
    if (HasSession(req)) {
        // Already signed in (its cookie came along, so it comes along after a redirect too):
        // the address bar just loses the token, which stays unused.
        res->status = 303;
        res->headers.emplace_back("Location", "/");
        return;
    }
    std::string next, session;
    {
        std::lock_guard<std::mutex> lock(g_auth.mutex);
        if (!SameSecret(token, g_auth.token) || !RandomHex(16, &next)) {
            Refuse(res, 403,
                   "This sign-in address was already used or is wrong: open the console with "
                   "the newest address it printed.\n");
            return;
        }
        g_auth.token = next;
        session = g_auth.session;
        RemoveRedirectLocked();
    }
    std::printf("Signed in from %s; another browser can sign in once at %s\n", req.peer.c_str(),
                UrlWith(next).c_str());
    std::fflush(stdout);
    res->headers.emplace_back("Set-Cookie", g_cfg.cookie + "=" + session +
                                                "; Path=/; HttpOnly; SameSite=Strict" +
                                                (g_cfg.tls ? "; Secure" : ""));
    // A page of our own moves on to "/" rather than a redirect: when a page of another site
    // started the visit (the start page opened from a file, a link in a mail), the browser
    // sends a SameSite=Strict cookie only on a navigation that this origin starts.
    res->status = 200;
    res->headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    res->body =
        "<!doctype html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" "
        "content=\"0;url=/\">\n<title>Velm SMS/MMS Gateway</title>\n<p><a href=\"/\">Open the "
        "console</a></p>\n";
}

// ---- requests ----------------------------------------------------------------------------------

bool HostAllowed(const std::string& host) {
    // Served over TLS on a network address, the console answers to whatever name the machine
    // is reached by: a rebound name cannot present the console's certificate.
    if (g_cfg.tls && g_cfg.hostNames.empty()) return !host.empty();
    for (const std::string& h : g_cfg.hostNames)
        if (EqualNoCase(h, host)) return true;
    return false;
}

// A request from a page must come from the console's own page: same scheme, same host.
bool OriginAllowed(const std::string& origin, const std::string& host) {
    std::string scheme = g_cfg.tls ? "https://" : "http://";
    return EqualNoCase(origin, scheme + host);
}

bool IsSignIn(const httpd::Request& req) {
    bool has = false;
    httpd::FormValue(httpd::ParseForm(req.query), "token", &has);
    return has && req.path == "/" && (req.method == "GET" || req.method == "HEAD");
}

// Runs on the request head, before any body is read: a request refused here closes its
// connection.
bool CheckRequest(const httpd::Request& req, httpd::Response* res) {
    std::string host = httpd::Header(req, "Host");
    if (!HostAllowed(host)) {
        Refuse(res, 421, "Wrong host name.\n");
        return false;
    }
    if (httpd::HasHeader(req, "Origin") && !OriginAllowed(httpd::Header(req, "Origin"), host)) {
        Refuse(res, 403, "Cross-origin requests are refused.\n");
        return false;
    }
    if (IsSignIn(req)) return true;
    if (!HasSession(req)) {
        Refuse(res, 403, "Forbidden: open the console with the address the program printed.\n");
        return false;
    }
    if (req.method == "POST" && httpd::Header(req, "X-Velm-Request") != "1") {
        Refuse(res, 403, "Missing request header.\n");
        return false;
    }
    return true;
}

void ServeAsset(const httpd::Request& req, httpd::Response* res) {
    std::string name = req.path == "/" ? "index.html" : req.path.substr(1);
    for (const WebAsset* a = kWebAssets; a->name; ++a)
        if (name == a->name) {
            res->headers = {{"Content-Type", a->type}};
            res->body.assign(a->data, a->size);
            return;
        }
    Refuse(res, 404, "Not found.\n");
}

const char* FileType(const std::string& path) {
    struct Ext {
        const char* ext;
        const char* type;
    };
    static const Ext kTypes[] = {{".pdf", "application/pdf"},
                                 {".png", "image/png"},
                                 {".jpg", "image/jpeg"},
                                 {".jpeg", "image/jpeg"},
                                 {".gif", "image/gif"}};
    for (const Ext& e : kTypes) {
        size_t n = strlen(e.ext);
        if (path.size() > n && EqualNoCase(path.substr(path.size() - n), e.ext)) return e.type;
    }
    return "text/plain; charset=utf-8";  // everything else is shown as text, never run
}

// A file from the allowed folders, streamed: never a link in the last step, never anything but
// a regular file, and where it really lies must be allowed too.
void ServeFile(const httpd::Request& req, httpd::Response* res) {
    std::string path = httpd::FormValue(httpd::ParseForm(req.query), "path");
    const char* outside = "This file is outside the folders the console may open.\n";
    if (path.empty() || !IsAllowedPath(path)) {
        Refuse(res, 403, outside);
        return;
    }
    int fd = -1;
    uint64_t size = 0;
    std::string real;
    int status = httpd::OpenFileToSend(path, &fd, &size, &real);
    if (status == 404) {
        Refuse(res, 404, "Not found.\n");
        return;
    }
    if (status != 0) {
        Refuse(res, 403, "Only plain files can be opened, never links, folders or devices.\n");
        return;
    }
    if (!IsAllowedPath(real)) {
        httpd::CloseFile(fd);
        Refuse(res, 403, outside);
        return;
    }
    std::string type = FileType(path);
    // Replaces the default policy: a served file is sandboxed. Chromium's PDF viewer (the
    // manual) does not load in a sandboxed document or under 'none' sources, and runs a PDF's
    // scripts in its own process, so a PDF gets the plain same-origin policy.
    bool pdf = type == "application/pdf";
    res->headers = {
        {"Content-Type", type},
        {"Content-Security-Policy",
         pdf ? "default-src 'self'"
             : "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'"},
    };
    res->fileFd = fd;
    res->fileSize = size;
}

void PostEvent(const httpd::Request& req, httpd::Response* res) {
    httpd::Fields f = httpd::ParseForm(req.body);
    Input in;
    in.win = std::atoi(httpd::FormValue(f, "w").c_str());
    in.ctl = std::atoi(httpd::FormValue(f, "c").c_str());
    in.type = httpd::FormValue(f, "t");
    in.text = httpd::FormValue(f, "text");
    bool hasIndex = false;
    std::string index = httpd::FormValue(f, "i", &hasIndex);
    in.index = hasIndex ? std::atoi(index.c_str()) : -1;
    in.count = std::atoi(httpd::FormValue(f, "n").c_str());
    std::string sel = httpd::FormValue(f, "sel");
    size_t start = 0;
    while (start < sel.size() && in.sel.size() < 1000000) {
        size_t comma = sel.find(',', start);
        in.sel.push_back(std::atoi(sel.c_str() + start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (in.type.empty() || in.type.size() > 16) {
        Refuse(res, 400, "Bad event.\n");
        return;
    }
    // Input for a window the program no longer shows (a tab that missed a re-launch or a
    // closing dialog) would be dropped without a word: say so instead. Focus moves may lag.
    if (in.type != "focus") {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        if (!g_pub.windows.count(in.win)) {
            Refuse(res, 409, "That window is no longer open.\n");
            return;
        }
    }
    PostToUiThread([in] { ApplyInput(in); });
    res->status = 204;
}

// One tab's event stream: what it was sent last and whether it shows an implicit wait.
struct StreamState {
    uint64_t seq = 0;
    bool started = false;
    bool implicitBusy = false;
    uint64_t lastWrite = 0;
};

// The server thread asks for news (after a wake, on each tick): never waits.
bool PullEvents(StreamState* st, std::string* out) {
    {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        if (g_pub.stopping) return false;
        if (!st->started) {
            st->started = true;
            *out = "retry: 500\n\n" + FullStateLocked();
        } else if (!g_pub.log.empty() && g_pub.log.front().first > st->seq + 1) {
            *out = FullStateLocked();  // fell behind the log
        } else {
            for (auto& [seq, text] : g_pub.log)
                if (seq > st->seq) *out += text;
        }
        st->seq = g_pub.nextSeq - 1;
        // The UI thread is stuck in a handler without announcing a wait state.
        uint64_t since = g_dispatchSince.load();
        bool stuck = since && NowMs() - since > 400;
        if (stuck && !st->implicitBusy) {
            st->implicitBusy = true;
            *out += SseEvent("busy", "{\"depth\":1,\"implicit\":1,\"elapsed\":" +
                                         std::to_string(NowMs() - since) + ",\"lines\":[]}");
        } else if (!stuck && st->implicitBusy) {
            st->implicitBusy = false;
            *out += SseEvent("busy", BusyJson());
        }
    }
    uint64_t now = NowMs();
    if (out->empty() && now - st->lastWrite > 5000) *out = ": keep-alive\n\n";  // finds closed tabs
    if (!out->empty()) st->lastWrite = now;
    return true;
}

void Events(const httpd::Request&, httpd::Response* res) {
    {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        if (g_pub.clients >= kMaxStreams) {
            Refuse(res, 503, "Too many console tabs are open: close some and reload.\n");
            return;
        }
        g_pub.clients++;
    }
    res->headers = {{"Content-Type", "text/event-stream"}, {"X-Accel-Buffering", "no"}};
    auto st = std::make_shared<StreamState>();
    res->stream.pull = [st](std::string* out) { return PullEvents(st.get(), out); };
    res->stream.closed = [] {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        g_pub.clients--;
    };
}

void HandleRequest(const httpd::Request& req, httpd::Response* res) {
    bool get = req.method == "GET" || req.method == "HEAD";
    if (IsSignIn(req))
        SignIn(req, httpd::FormValue(httpd::ParseForm(req.query), "token"), res);
    else if (req.path == "/events" && req.method == "GET")
        Events(req, res);
    else if (req.path == "/api/event" && req.method == "POST")
        PostEvent(req, res);
    else if (req.path == "/file" && get)
        ServeFile(req, res);
    else if (get)
        ServeAsset(req, res);
    else
        Refuse(res, 405, "Method not allowed.\n");
}

bool ParseAddr(const std::string& addr, std::string* host, int* port) {
    size_t colon = addr.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    *host = addr.substr(0, colon);
    if (host->size() > 2 && (*host)[0] == '[' && host->back() == ']')
        *host = host->substr(1, host->size() - 2);
    std::string p = addr.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *port = std::atoi(p.c_str());
    return *port >= 0 && *port < 65536;  // 0: any free port
}

// ---- the browser -------------------------------------------------------------------------------

std::string HtmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The browser is given a file only the user can read, which sends it on to the one-time
// address: the token never appears on a command line, where every local user could read it.
void OpenBrowser(const std::string& url) {
    std::string dir;
    bool made = false;
    if (!userfiles::PrivateDirectory(&dir, &made)) {
        std::fprintf(stderr, "velmsms-config: no private folder for the browser's start page\n");
        return;
    }
    std::string file = dir + "velmsms-console-" + std::to_string(g_cfg.port) + "-open.html";
    userfiles::RemovePath(file);  // left by a console that was killed
    std::string u = HtmlEscaped(url);
    std::string page =
        "<!doctype html>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        u + "\">\n<title>Velm SMS/MMS Gateway</title>\n<p><a href=\"" + u +
        "\">Open the console</a></p>\n";
    if (!userfiles::WritePrivateFile(file, page)) {
        std::fprintf(stderr, "velmsms-config: cannot write %s: %s\n", file.c_str(),
                     std::strerror(errno));
        if (made) userfiles::RemovePath(dir);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_auth.mutex);
        g_auth.redirectFile = file;
        g_auth.redirectDir = made ? dir : std::string();
    }
    std::string opener;
    if (!proc::FindInPath("xdg-open", &opener)) {
        std::fprintf(stderr, "velmsms-config: xdg-open is missing: open the address above\n");
        return;
    }
    // The browser inherits no secret of ours (CurrentEnvironment leaves them out).
    int err = 0;
    if (proc::SpawnDetached({opener, file}, proc::CurrentEnvironment(), &err) < 0)
        std::fprintf(stderr, "velmsms-config: cannot start xdg-open: %s\n", std::strerror(err));
    setenv("VELMSMS_CONSOLE_REDIRECT", file.c_str(), 1);
}

// A re-launched copy takes over the redirect file of the copy before it, when it is really
// the user's own file holding the token this copy inherited.
void AdoptRedirect(const std::string& token) {
    const char* file = getenv("VELMSMS_CONSOLE_REDIRECT");
    std::string text;
    if (!file || !userfiles::IsOwnPrivateFile(file) || !userfiles::ReadSmallFile(file, &text) ||
        text.find("/?token=" + token + "\"") == std::string::npos)
        return;
    std::string f = file;
    std::string dir = f.substr(0, f.rfind('/') + 1);
    std::lock_guard<std::mutex> lock(g_auth.mutex);
    g_auth.redirectFile = f;
    g_auth.redirectDir = dir.find("/velmsms-console-") != std::string::npos ? dir : std::string();
}

}  // namespace

std::string ui::SnapshotJson(Window* w) {
    return Snapshot(w);
}

bool StartWebHost(const WebHostOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (g_running) return true;
    const char* envAddr = getenv("VELMSMS_CONSOLE_ADDR");
    const char* envToken = getenv("VELMSMS_CONSOLE_TOKEN");
    const char* envSession = getenv("VELMSMS_CONSOLE_SESSION");
    const char* cert = getenv("VELMSMS_CONSOLE_CERT");
    const char* key = getenv("VELMSMS_CONSOLE_KEY");
    std::string addr = !options.addr.empty() ? options.addr
                       : envAddr && *envAddr ? envAddr
                                             : kDefaultAddr;
    HostConfig cfg;
    if (!ParseAddr(addr, &cfg.host, &cfg.port))
        return fail("VELMSMS_CONSOLE_ADDR \"" + addr + "\" is not host:port");
    std::string token = !options.token.empty() ? options.token : envToken ? envToken : "";
    bool inherited = options.token.empty() && envToken && *envToken;
    if (!token.empty() && !IsHex(token, 32))
        return fail("VELMSMS_CONSOLE_TOKEN must be 32 hexadecimal digits");
    if (token.empty() && !RandomHex(16, &token)) return fail("cannot make a random token");
    std::string session = envSession ? envSession : "";
    if (!session.empty() && !IsHex(session, 64))
        return fail("VELMSMS_CONSOLE_SESSION must be 64 hexadecimal digits");
    if (session.empty() && !RandomHex(32, &session)) return fail("cannot make a session secret");
    for (char& c : token) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char& c : session) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    cfg.tls = cert && *cert && key && *key;
    std::string why;
    if (cfg.tls && !httpd::CheckTlsFiles(cert, key, &why)) return fail(why);

    // Without TLS only a loopback address will do: the address the name gives when bound
    // decides, not how it is spelt.
    auto refuseNonLoopback = [&](const std::string& detail) {
        return fail("refusing to serve the console on " + cfg.host + " without TLS (" + detail +
                    "): use a loopback address or set VELMSMS_CONSOLE_CERT and "
                    "VELMSMS_CONSOLE_KEY");
    };
    httpd::Listener listener;
    int rc = cfg.port != 0 ? httpd::Listen(cfg.host, cfg.port, !cfg.tls, &listener, &why) : -2;
    // A copy started by a re-launch may start before the old process has let go of the port.
    for (int i = 0; rc == EADDRINUSE && inherited && i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rc = httpd::Listen(cfg.host, cfg.port, !cfg.tls, &listener, &why);
    }
    if (rc == -1) {
        if (why.find("not a loopback") != std::string::npos) return refuseNonLoopback(why);
        return fail(why);
    }
    if (rc != 0) {
        if (!options.fallbackPort && cfg.port != 0) return fail(why);
        if (httpd::Listen(cfg.host, 0, !cfg.tls, &listener, &why) != 0) {
            if (why.find("not a loopback") != std::string::npos) return refuseNonLoopback(why);
            return fail("cannot listen on " + cfg.host + ": no free port (" + why + ")");
        }
    }
    cfg.port = listener.port;
    std::string hp = HostPort(cfg.host, cfg.port);
    // Over TLS on a network address any name the machine is reached by will do (see
    // HostAllowed); otherwise the names of the address bound.
    if (!cfg.tls || listener.loopback) {
        cfg.hostNames = {hp, HostPort(listener.host, cfg.port)};
        if (listener.loopback)
            for (const char* h : {"127.0.0.1", "localhost", "[::1]"})
                cfg.hostNames.push_back(std::string(h) + ":" + std::to_string(cfg.port));
    }
    cfg.cookie = "velm_session_" + std::to_string(cfg.port);
    g_cfg = cfg;
    {
        std::lock_guard<std::mutex> lock(g_auth.mutex);
        g_auth.token = token;
        g_auth.session = session;
        g_auth.redirectFile.clear();
        g_auth.redirectDir.clear();
    }
    if (inherited) AdoptRedirect(token);

    httpd::Options opt;
    opt.maxBody = kMaxPost;
    if (options.headDeadlineMs > 0) opt.headDeadlineMs = options.headDeadlineMs;
    opt.defaultHeaders = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    };
    opt.check = CheckRequest;
    opt.handle = HandleRequest;
    {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        g_pub.stopping = false;
    }
    MarkUiThread();
    WebHooks& h = Hooks();
    h.publish = Publish;
    h.busy = Busy;
    h.progress = Progress;
    h.open = OpenInBrowser;
    h.dispatching = Dispatching;
    SetWebMode(true);
    httpd::Server* server =
        httpd::Serve(&listener, opt, cfg.tls ? cert : "", cfg.tls ? key : "", &why);
    if (!server) {
        httpd::CloseListener(&listener);
        SetWebMode(false);
        Hooks() = WebHooks();
        return fail(why);
    }
    {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        g_pub.server = server;
    }
    g_running = true;

    // For a copy started by this one (the self re-launch): same address, same session, and
    // the one-time token not used yet.
    setenv("VELMSMS_CONSOLE_ADDR", hp.c_str(), 1);
    setenv("VELMSMS_CONSOLE_TOKEN", token.c_str(), 1);
    setenv("VELMSMS_CONSOLE_SESSION", session.c_str(), 1);
    std::string url = UrlWith(token);
    if (options.printUrl) {
        std::printf("Console: %s\n", url.c_str());
        std::fflush(stdout);
    }
    bool display = (getenv("DISPLAY") && *getenv("DISPLAY")) ||
                   (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    if (options.openBrowser && display && !getenv("VELMSMS_NO_BROWSER")) {
        OpenBrowser(url);
        setenv("VELMSMS_NO_BROWSER", "1", 1);  // a re-launched copy finds the tab already open
    }
    return true;
}

void StopWebHost() {
    if (!g_running) return;
    httpd::Server* server;
    {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        g_pub.stopping = true;
        server = g_pub.server;
        g_pub.server = nullptr;
    }
    httpd::Stop(server);
    g_running = false;
    DropPosted();  // input from tabs of this session must not reach later windows
    SetWebMode(false);
    Hooks() = WebHooks();
    {
        std::lock_guard<std::mutex> lock(g_auth.mutex);
        RemoveRedirectLocked();
        // A copy started after this (a re-launch) takes the token not used yet.
        setenv("VELMSMS_CONSOLE_TOKEN", g_auth.token.c_str(), 1);
    }
    unsetenv("VELMSMS_CONSOLE_REDIRECT");
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    g_pub.windows.clear();
    g_sent.clear();
    g_pub.log.clear();
    g_pub.stack = "[]";
}

bool WebHostRunning() {
    return g_running;
}
std::string WebHostAddr() {
    return g_running ? HostPort(g_cfg.host, g_cfg.port) : std::string();
}
std::string WebHostToken() {
    if (!g_running) return {};
    std::lock_guard<std::mutex> lock(g_auth.mutex);
    return g_auth.token;
}
std::string WebHostUrl() {
    return g_running ? UrlWith(WebHostToken()) : std::string();
}
std::string WebHostSessionCookie() {
    return g_running ? g_cfg.cookie : std::string();
}
int WebHostClients() {
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    return g_pub.clients;
}
