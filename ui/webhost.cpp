// The web host: serves the browser client, streams the window stack over server-sent events
// and queues the browser's input for the UI thread. HTTP threads only read published
// snapshots; dialog state is touched by the UI thread alone.
#include "ui/webhost.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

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
// Each event stream holds a server thread; a cap keeps threads free for the tabs' input.
const int kMaxStreams = 16;
const int kServerThreads = 40;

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

// ---- published state shared with the HTTP threads -------------------------------------------

struct Published {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<uint64_t, std::string>> log;  // seq, SSE event text
    uint64_t nextSeq = 1;
    std::map<int, std::string> windows;  // serial -> snapshot
    std::string stack = "[]";
    int busyDepth = 0;
    uint64_t busySince = 0;
    std::vector<std::string> progress;
    bool stopping = false;
    int clients = 0;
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

void PushLocked(const std::string& event) {
    g_pub.log.emplace_back(g_pub.nextSeq++, event);
    while (g_pub.log.size() > kLogLimit) g_pub.log.pop_front();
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
    bool any = false;
    for (auto& [serial, json] : changed) {
        auto it = g_sent.find(serial);
        if (it != g_sent.end() && it->second.head == json.head &&
            it->second.ctls.size() == json.ctls.size()) {
            for (size_t i = 0; i < json.ctls.size(); ++i) {
                if (json.ctls[i] == it->second.ctls[i]) continue;
                PushLocked(SseEvent("ctl", "{\"id\":" + std::to_string(serial) + ",\"i\":" +
                                               std::to_string(i) + ",\"c\":" + json.ctls[i] + "}"));
                any = true;
            }
        } else {
            PushLocked(SseEvent("win", Join(json)));
            any = true;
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
        any = true;
    }
    if (any) g_pub.cv.notify_all();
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
    g_pub.cv.notify_all();
}

void Progress(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    g_pub.progress.push_back(line);
    if (g_pub.progress.size() > 200) g_pub.progress.erase(g_pub.progress.begin());
    PushLocked(SseEvent("busy", BusyJson()));
    g_pub.cv.notify_all();
}

void OpenInBrowser(const std::string& url) {
    std::string out = "{";
    KeyStr(out, "url", url);
    out += '}';
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    PushLocked(SseEvent("openurl", out));
    g_pub.cv.notify_all();
}

void Dispatching(bool on) {
    g_dispatchSince = on ? NowMs() : 0;
}

// ---- server ----------------------------------------------------------------------------------

struct HostConfig {
    std::string host;
    int port = 0;
    std::string token;
    bool tls = false;
    std::vector<std::string> hostNames;  // accepted Host header values
};
HostConfig g_cfg;
std::unique_ptr<httplib::Server> g_server;
std::thread g_thread;
bool g_running = false;

bool IsLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.compare(0, 4, "127.") == 0;
}

bool ValidToken(const std::string& t) {
    if (t.size() != 32) return false;
    for (char c : t)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool TokenMatches(const std::string& given) {
    if (given.size() != g_cfg.token.size()) return false;
    return CRYPTO_memcmp(given.data(), g_cfg.token.data(), given.size()) == 0;
}

std::string CookieToken(const httplib::Request& req) {
    std::string cookies = req.get_header_value("Cookie");
    const std::string name = "velm_token=";
    size_t pos = 0;
    while ((pos = cookies.find(name, pos)) != std::string::npos) {
        if (pos == 0 || cookies[pos - 1] == ' ' || cookies[pos - 1] == ';') {
            size_t start = pos + name.size();
            size_t end = cookies.find(';', start);
            return cookies.substr(start,
                                  end == std::string::npos ? std::string::npos : end - start);
        }
        pos += name.size();
    }
    return {};
}

bool HostAllowed(const std::string& host) {
    // Served over TLS on a network address, the console answers to whatever name the machine
    // is reached by: a rebound name cannot present the console's certificate.
    if (g_cfg.tls && !IsLoopback(g_cfg.host)) return !host.empty();
    for (const std::string& h : g_cfg.hostNames)
        if (EqualNoCase(h, host)) return true;
    return false;
}

// A request from a page must come from the console's own page: same scheme, same host.
bool OriginAllowed(const std::string& origin, const std::string& host) {
    std::string scheme = g_cfg.tls ? "https://" : "http://";
    return EqualNoCase(origin, scheme + host);
}

void Refuse(httplib::Response& res, int status, const char* why) {
    res.status = status;
    res.set_content(why, "text/plain; charset=utf-8");
}

httplib::Server::HandlerResponse Guard(const httplib::Request& req, httplib::Response& res) {
    if (!HostAllowed(req.get_header_value("Host"))) {
        Refuse(res, 421, "Wrong host name.\n");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") &&
        !OriginAllowed(req.get_header_value("Origin"), req.get_header_value("Host"))) {
        Refuse(res, 403, "Cross-origin requests are refused.\n");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
        if (!TokenMatches(req.get_param_value("token"))) {
            Refuse(res, 403,
                   "Wrong token: open the console with the address the program printed.\n");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Keep the token in a cookie and drop it from the address bar.
        res.set_header("Set-Cookie", "velm_token=" + g_cfg.token +
                                         "; Path=/; HttpOnly; SameSite=Strict" +
                                         (g_cfg.tls ? "; Secure" : ""));
        res.set_redirect("/", 303);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!TokenMatches(CookieToken(req))) {
        Refuse(res, 403, "Forbidden: open the console with the address the program printed.\n");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && req.get_header_value("X-Velm-Request") != "1") {
        Refuse(res, 403, "Missing request header.\n");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void ServeAsset(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.path == "/" ? "index.html" : req.path.substr(1);
    for (const WebAsset* a = kWebAssets; a->name; ++a)
        if (name == a->name) {
            res.set_content(a->data, a->size, a->type);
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

void ServeFile(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.get_param_value("path");
    if (path.empty() || !IsAllowedPath(path)) {
        Refuse(res, 403, "This file is outside the folders the console may open.\n");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Refuse(res, 404, "Not found.\n");
        return;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(data, FileType(path));
    res.headers.erase("Content-Security-Policy");  // replaces the default policy
    res.set_header("Content-Security-Policy",
                   "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");
}

void PostEvent(const httplib::Request& req, httplib::Response& res) {
    Input in;
    in.win = std::atoi(req.get_param_value("w").c_str());
    in.ctl = std::atoi(req.get_param_value("c").c_str());
    in.type = req.get_param_value("t");
    in.text = req.get_param_value("text");
    in.index = req.has_param("i") ? std::atoi(req.get_param_value("i").c_str()) : -1;
    in.count = std::atoi(req.get_param_value("n").c_str());
    std::string sel = req.get_param_value("sel");
    size_t start = 0;
    while (start < sel.size() && in.sel.size() < 100000) {
        size_t comma = sel.find(',', start);
        in.sel.push_back(std::atoi(sel.c_str() + start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (in.type.empty() || in.type.size() > 16) {
        Refuse(res, 400, "Bad event.\n");
        return;
    }
    PostToUiThread([in] { ApplyInput(in); });
    res.status = 204;
}

void Events(const httplib::Request&, httplib::Response& res) {
    struct Stream {
        uint64_t seq = 0;
        bool started = false;
        bool implicitBusy = false;
        uint64_t lastWrite = 0;
    };
    auto st = std::make_shared<Stream>();
    {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        if (g_pub.clients >= kMaxStreams) {
            Refuse(res, 503, "Too many console tabs are open: close some and reload.\n");
            return;
        }
        g_pub.clients++;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [st](size_t, httplib::DataSink& sink) {
            std::string out;
            {
                std::unique_lock<std::mutex> lock(g_pub.mutex);
                if (!st->started) {
                    st->started = true;
                    out = "retry: 500\n\n" + FullStateLocked();
                    st->seq = g_pub.nextSeq - 1;
                } else {
                    g_pub.cv.wait_for(lock, std::chrono::milliseconds(250), [&] {
                        return g_pub.stopping || g_pub.nextSeq - 1 > st->seq;
                    });
                    if (g_pub.stopping) {
                        sink.done();
                        return false;
                    }
                    if (!g_pub.log.empty() && g_pub.log.front().first > st->seq + 1) {
                        out = FullStateLocked();  // fell behind the log
                    } else {
                        for (auto& [seq, text] : g_pub.log)
                            if (seq > st->seq) out += text;
                    }
                    st->seq = g_pub.nextSeq - 1;
                    // The UI thread is stuck in a handler without announcing a wait state.
                    uint64_t since = g_dispatchSince.load();
                    bool stuck = since && NowMs() - since > 400;
                    if (stuck && !st->implicitBusy) {
                        st->implicitBusy = true;
                        out += SseEvent("busy", "{\"depth\":1,\"implicit\":1,\"elapsed\":" +
                                                    std::to_string(NowMs() - since) +
                                                    ",\"lines\":[]}");
                    } else if (!stuck && st->implicitBusy) {
                        st->implicitBusy = false;
                        out += SseEvent("busy", BusyJson());
                    }
                }
            }
            uint64_t now = NowMs();
            if (out.empty() && now - st->lastWrite > 5000)
                out = ": keep-alive\n\n";  // finds closed tabs
            if (!out.empty()) {
                st->lastWrite = now;
                if (!sink.write(out.data(), out.size())) return false;
            }
            return sink.is_writable();
        },
        [](bool) {
            std::lock_guard<std::mutex> lock(g_pub.mutex);
            g_pub.clients--;
        });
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

std::string HostPort(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

void StartBrowser(const std::string& url) {
    pid_t pid = fork();
    if (pid == 0) {
        // Detach twice so that the browser is never our child to reap.
        setsid();
        if (fork() == 0) {
            FILE* devnull = std::fopen("/dev/null", "r+");
            if (devnull) {
                dup2(fileno(devnull), 0);
                dup2(fileno(devnull), 1);
                dup2(fileno(devnull), 2);
            }
            execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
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
    if (!token.empty() && !ValidToken(token))
        return fail("VELMSMS_CONSOLE_TOKEN must be 32 hexadecimal digits");
    if (token.empty()) {
        unsigned char raw[16];
        if (RAND_bytes(raw, sizeof raw) != 1) return fail("cannot make a random token");
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", raw[i]);
        token = hex;
    }
    for (char& c : token) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    cfg.token = token;
    cfg.tls = cert && *cert && key && *key;
    if (!cfg.tls && !IsLoopback(cfg.host))
        return fail("refusing to serve the console on " + cfg.host +
                    " without TLS: use a loopback address or set VELMSMS_CONSOLE_CERT and "
                    "VELMSMS_CONSOLE_KEY");

    std::unique_ptr<httplib::Server> server;
    if (cfg.tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(cert, key);
        if (!ssl->is_valid())
            return fail(std::string("cannot use the certificate ") + cert + " and key " + key);
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server->set_payload_max_length(4u << 20);
    server->set_tcp_nodelay(true);  // small event writes go out at once
    server->set_keep_alive_max_count(1000);
    server->set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    });
    server->set_pre_routing_handler(Guard);
    server->Get("/events", Events);
    server->Post("/api/event", PostEvent);
    server->Get("/file", ServeFile);
    server->Get("/", ServeAsset);
    server->Get(R"(/[a-z0-9_-]+\.(js|css|svg|png|html))", ServeAsset);

    bool bound = cfg.port != 0 && server->bind_to_port(cfg.host, cfg.port);
    // A copy started by a re-launch may start before the old process has let go of the port.
    for (int i = 0; !bound && inherited && i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bound = server->bind_to_port(cfg.host, cfg.port);
    }
    if (!bound) {
        if (!options.fallbackPort && cfg.port != 0)
            return fail("cannot listen on " + HostPort(cfg.host, cfg.port) +
                        ": the port is taken or not allowed");
        int port = server->bind_to_any_port(cfg.host);
        if (port <= 0) return fail("cannot listen on " + cfg.host + ": no free port");
        cfg.port = port;
    }
    std::string hp = HostPort(cfg.host, cfg.port);
    cfg.hostNames = {hp};
    if (IsLoopback(cfg.host)) {
        for (const char* h : {"127.0.0.1", "localhost", "[::1]"})
            cfg.hostNames.push_back(std::string(h) + ":" + std::to_string(cfg.port));
    }
    g_cfg = cfg;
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
    g_server = std::move(server);
    g_thread = std::thread([] { g_server->listen_after_bind(); });
    // stop() only ends a server that is already running: wait for it, or a quick stop would
    // leave the listening thread behind.
    for (int i = 0; i < 500 && !g_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    g_running = true;

    setenv("VELMSMS_CONSOLE_ADDR", hp.c_str(), 1);
    setenv("VELMSMS_CONSOLE_TOKEN", cfg.token.c_str(), 1);
    std::string url = WebHostUrl();
    if (options.printUrl) {
        std::printf("Console: %s\n", url.c_str());
        std::fflush(stdout);
    }
    bool display = (getenv("DISPLAY") && *getenv("DISPLAY")) ||
                   (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    if (options.openBrowser && display && !getenv("VELMSMS_NO_BROWSER")) {
        StartBrowser(url);
        setenv("VELMSMS_NO_BROWSER", "1", 1);  // a re-launched copy finds the tab already open
    }
    return true;
}

void StopWebHost() {
    if (!g_running) return;
    {
        std::lock_guard<std::mutex> lock(g_pub.mutex);
        g_pub.stopping = true;
    }
    g_pub.cv.notify_all();
    g_server->stop();
    if (g_thread.joinable()) g_thread.join();
    g_server.reset();
    g_running = false;
    DropPosted();  // input from tabs of this session must not reach later windows
    SetWebMode(false);
    Hooks() = WebHooks();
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
    return g_running ? g_cfg.token : std::string();
}
std::string WebHostUrl() {
    if (!g_running) return {};
    return std::string(g_cfg.tls ? "https://" : "http://") + WebHostAddr() +
           "/?token=" + g_cfg.token;
}
int WebHostClients() {
    std::lock_guard<std::mutex> lock(g_pub.mutex);
    return g_pub.clients;
}
