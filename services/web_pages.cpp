// The web interface's own pages: login with an account of the account store (when [SMSGW]
// WebAuth is on), a form that queues one message, and logout. Sessions live in memory for an
// hour; their cookie is HttpOnly and SameSite=Strict, so another site cannot post a message in
// a signed-in visitor's name.
#include "services/web_pages.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "config/connections.h"
#include "config/directories.h"
#include "config/line_breaks.h"
#include "config/settings.h"
#include "libs/smsuser/accounts.h"
#include "libs/smsuser/events.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/userfiles.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSessionLife = std::chrono::hours(1);
constexpr size_t kMaxSessions = 1000;

struct Session {
    std::string account;
    Clock::time_point expires;
};

std::mutex gMutex;
std::map<std::string, Session> gSessions;

// Writes each byte as two lowercase hex digits, high nibble first; for example, the byte 0xA7
// becomes "a7", so 32 bytes give a 64-character id.
std::string Hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Escapes the five characters that could end an element or a quoted attribute, so any text can go
// into the page's content and into attribute values.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The signed-in account of the request's session cookie; empty when none.
std::string SessionAccount(const httpd::Request& req, const std::string& cookie) {
    std::string cookies = httpd::Header(req, "Cookie");
    std::string name = cookie + "=";
    std::lock_guard<std::mutex> lock(gMutex);
    // Every occurrence of "name=" is tried, because the header holds all of the host's cookies and
    // an earlier match may be a stale or foreign value.
    for (size_t pos = cookies.find(name); pos != std::string::npos;
         pos = cookies.find(name, pos + 1)) {
        // A match counts only at the start or after a space or semicolon; for example, with the
        // name "sid", "xsid=..." is skipped.
        if (pos != 0 && cookies[pos - 1] != ' ' && cookies[pos - 1] != ';') continue;
        size_t start = pos + name.size();
        // When this is the last cookie, find gives npos and the length stays huge, so substr takes
        // the rest of the header.
        std::string value = cookies.substr(start, cookies.find(';', start) - start);
        auto it = gSessions.find(value);
        if (it == gSessions.end()) continue;
        // An expired session is dropped as soon as it is found; the search then goes on to any
        // other value of the same cookie.
        if (it->second.expires < Clock::now()) {
            gSessions.erase(it);
            continue;
        }
        // Sessions are never renewed on use: expires is set only in NewSession, so a login lasts
        // kSessionLife whatever the activity.
        return it->second.account;
    }
    return std::string();
}

std::string NewSession(const std::string& account) {
    unsigned char raw[32];
    // If the random generator fails, no session is stored and the id returned is empty.
    if (RAND_bytes(raw, sizeof raw) != 1) return std::string();
    std::string id = Hex(raw, sizeof raw);
    std::lock_guard<std::mutex> lock(gMutex);
    Clock::time_point now = Clock::now();
    // Each login first sweeps out every expired session, so the map holds only live ones plus the
    // new one.
    for (auto it = gSessions.begin(); it != gSessions.end();)
        it = it->second.expires < now ? gSessions.erase(it) : std::next(it);
    // At the cap, the entry with the smallest id in map order is removed; ids are random, so this
    // is an arbitrary session, not the oldest.
    if (gSessions.size() >= kMaxSessions) gSessions.erase(gSessions.begin());
    gSessions[id] = {account, now + kSessionLife};
    return id;
}

// Checks the account's name and password; the store's failures are said, never taken as "no".
// *name becomes the account's name as stored (the login ignores letter case).
bool CheckLogin(std::string* name, const std::string& password, std::string* why) {
    int h = 0;
    if (!SMSOpenUserFile(&h, GENERIC_READ)) {
        *why = "The account store cannot be opened; the gateway's event log says why.";
        return false;
    }
    UserAccountRecord r{};
    // The name is looked up as typed; *name is replaced with the stored spelling only after a
    // successful check.
    bool found = SMSFindUserRecord(h, name->c_str(), &r) != 0;
    // The store is closed before the comparison, so no path leaves the handle open.
    SMSCloseUserFile(h);
    // The lengths are compared first because CRYPTO_memcmp compares a fixed byte count, and its
    // running time does not depend on where the bytes differ.
    bool ok = found && !r.webLoginDisabled && password.size() == strlen(r.password) &&
              CRYPTO_memcmp(password.data(), r.password, password.size()) == 0;
    if (!ok) *why = "Wrong account name or password, or the account may not use the web interface.";
    // strnlen keeps within the field even when the stored name fills it without a terminating NUL.
    if (ok) *name = std::string(r.name, strnlen(r.name, sizeof r.name));
    return ok;
}

void Page(httpd::Response* resp, int status, const std::string& title, const std::string& body) {
    resp->status = status;
    // The headers are replaced, not appended. default-src 'none' lets the page load no scripts,
    // styles or images, and form-action 'self' lets its forms post only to this origin.
    resp->headers = {{"Content-Type", "text/html; charset=utf-8"},
                     {"Content-Security-Policy", "default-src 'none'; form-action 'self'"}};
    resp->body = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                 Html(title) + "</title></head>\n<body>\n<h1>" + Html(title) + "</h1>\n" + body +
                 "</body></html>\n";
}

void LoginPage(httpd::Response* resp, int status, const std::string& message) {
    std::string body;
    if (!message.empty()) body += "<p role=\"alert\">" + Html(message) + "</p>\n";
    body +=
        "<form method=\"post\" action=\"/login\">\n"
        "<p><label for=\"user\">Account name:</label> <input id=\"user\" name=\"user\" "
        "autocomplete=\"username\"></p>\n"
        "<p><label for=\"password\">Password:</label> <input id=\"password\" name=\"password\" "
        "type=\"password\" autocomplete=\"current-password\"></p>\n"
        "<p><button type=\"submit\">Log in</button></p>\n</form>\n";
    Page(resp, status, "Velm SMS/MMS Gateway - Login", body);
}

void SendPage(httpd::Response* resp, int status, const std::string& account,
              const std::string& message) {
    std::string body;
    // [SMSGW] WebMenu: the menu of the interface's pages.
    if (IsYes(ReadSetting("SMSGW", "WebMenu", "Yes"))) {
        body += "<nav><ul><li><a href=\"/\">Send Message</a></li>";
        if (!account.empty())
            body +=
                "<li><form method=\"post\" action=\"/logout\"><button type=\"submit\">Log "
                "out</button></form></li>";
        body += "</ul></nav>\n";
    }
    if (!account.empty()) body += "<p>Logged in as " + Html(account) + ".</p>\n";
    if (!message.empty()) body += "<p role=\"status\">" + Html(message) + "</p>\n";
    body +=
        "<form method=\"post\" action=\"/send\">\n"
        "<p><label for=\"to\">Phone number:</label> <input id=\"to\" name=\"to\"></p>\n";
    if (IsYes(ReadSetting("SMSGW", "WebDisplaySender", "Yes")))
        body += "<p><label for=\"from\">Sender:</label> <input id=\"from\" name=\"from\"></p>\n";
    // The empty option value means no SMSCRoute key; QueueWebMessage checks any other value
    // against the connection list again.
    if (IsYes(ReadSetting("SMSGW", "WebDisplayRoute", "Yes"))) {
        body +=
            "<p><label for=\"route\">Route:</label> <select id=\"route\" name=\"route\">"
            "<option value=\"\">(any connection)</option>";
        for (const std::string& c : ReadConnectionList())
            body += "<option>" + Html(c) + "</option>";
        body += "</select></p>\n";
    }
    body +=
        "<p><label for=\"text\">Message:</label><br><textarea id=\"text\" name=\"text\" "
        "rows=\"5\" cols=\"60\"></textarea></p>\n"
        "<p><button type=\"submit\">Send Message</button></p>\n</form>\n";
    Page(resp, status, "Velm SMS/MMS Gateway - Send Message", body);
}

bool PhoneNumberOk(const std::string& s) {
    // Accepts 1 to 149 characters: digits, with "+" allowed only first; "+4512" passes, while
    // "45+12" and a lone "+" fail.
    if (s.empty() || s.size() > 149) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] >= '0' && s[i] <= '9') && !(i == 0 && s[i] == '+')) return false;
    return s != "+";
}

// A value on one line of the request file: no line breaks, no NUL.
bool OneLine(const std::string& s) {
    // The length 3 keeps the NUL in the set; a plain literal would stop at it.
    return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// The message text as the file holds it: CR and LF as the two-character sequences.
}  // namespace

bool QueueWebMessage(const WebMessage& m, std::string* fileName, std::string* why) {
    if (!PhoneNumberOk(m.phone)) {
        *why = "The phone number must be digits, with an optional leading +.";
        return false;
    }
    if (m.text.empty() || m.text.find('\0') != std::string::npos) {
        *why = "The message text is empty.";
        return false;
    }
    // The limit of 8191 applies to the escaped text, the form written to the Data line, not to
    // what the user typed.
    std::string data = EscapeLineBreaks(m.text);
    if (data.size() > 8191 || !OneLine(m.sender) || m.sender.size() > 149) {
        *why = "The message or the sender is too long, or the sender holds a line break.";
        return false;
    }
    // Only a connection the gateway has can be chosen; the file names it as the list does.
    std::string route;
    for (const std::string& c : ReadConnectionList())
        if (!m.route.empty() && route.empty() && ini::NamesEqual(c, m.route)) route = c;
    if (!m.route.empty() && route.empty()) {
        *why = "There is no connection named " + m.route + ".";
        return false;
    }
    // Each key is a CRLF-terminated line of the [SMS] section; Sender and SMSCRoute are written
    // only when given.
    std::string content = "[SMS]\r\nPhoneNumber=" + m.phone + "\r\nData=" + data + "\r\n";
    if (!m.sender.empty()) content += "Sender=" + m.sender + "\r\n";
    if (!route.empty()) content += "SMSCRoute=" + route + "\r\n";
    content += "SubmittedBy=" + m.peer + "\r\n";
    if (!m.account.empty()) content += "SubmitUser=" + m.account + "\r\n";
    std::string dir = GetQueueDirectory();
    // Up to 8 random names are tried, moving on when a name is taken or the temporary write fails;
    // a failure of the random generator or of the rename ends the attempts.
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char raw[4];
        if (RAND_bytes(raw, sizeof raw) != 1) break;
        std::string name = "WEB" + Hex(raw, sizeof raw) + ".REQ";
        // Uppercasing the hex digits gives names such as WEB1A2B3C4D.REQ.
        for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // The gateway takes *.REQ files: the file gets that name only once it is complete.
        std::string tmp = dir + name.substr(0, name.size() - 4) + ".TMP";
        if (files::IsRegularFile(dir + name) || !userfiles::WritePrivateFile(tmp, content))
            continue;
        // If the rename fails, the temporary file is removed so that no partial .TMP stays in the
        // queue.
        if (std::rename(tmp.c_str(), (dir + name).c_str()) != 0) {
            userfiles::RemovePath(tmp);
            break;
        }
        // Signals the service's SMSOut event with the new file's name, so it picks up the file
        // without waiting.
        SetEventForInterface("SMSOut", name.c_str());
        *fileName = name;
        return true;
    }
    *why = "The message could not be written to the outbound queue " + dir + ".";
    return false;
}

void ServeWebPage(const httpd::Request& req, bool ssl, const std::string& cookie,
                  httpd::Response* resp) {
    bool auth = IsYes(ReadSetting("SMSGW", "WebAuth", "Yes"));
    // The session is looked up even when WebAuth is off, so the send page can still show who is
    // logged in.
    std::string account = SessionAccount(req, cookie);
    httpd::Fields form = httpd::ParseForm(req.body);

    // Login and logout are handled before the WebAuth gate, so visitors who are not signed in can
    // reach both.
    if (req.path == "/login" && req.method == "POST") {
        std::string why;
        std::string name = httpd::FormValue(form, "user");
        if (!CheckLogin(&name, httpd::FormValue(form, "password"), &why)) {
            LoginPage(resp, 403, why);
            return;
        }
        std::string id = NewSession(name);
        // 303 makes the browser fetch "/" with GET, so reloading the page does not post the
        // password again.
        resp->status = 303;
        resp->headers = {{"Location", "/"},
                         {"Set-Cookie", cookie + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
                                            (ssl ? "; Secure" : "")}};
        return;
    }
    if (req.path == "/logout" && req.method == "POST") {
        std::string cookies = httpd::Header(req, "Cookie");
        {
            std::lock_guard<std::mutex> lock(gMutex);
            // Removes every session whose id appears anywhere in the Cookie header, whichever
            // cookie carries it.
            for (auto it = gSessions.begin(); it != gSessions.end();)
                it = cookies.find(it->first) != std::string::npos ? gSessions.erase(it)
                                                                  : std::next(it);
        }
        LoginPage(resp, 200, "You are logged out.");
        return;
    }
    // With WebAuth on, any other path from a visitor who is not signed in gets the login form with
    // status 200.
    if (auth && account.empty()) {
        LoginPage(resp, 200, std::string());
        return;
    }
    if (req.path == "/send" && req.method == "POST") {
        std::string file, why;
        WebMessage m;
        m.phone = httpd::FormValue(form, "to");
        m.text = httpd::FormValue(form, "text");
        // Fields the interface does not show are not taken either.
        if (IsYes(ReadSetting("SMSGW", "WebDisplaySender", "Yes")))
            m.sender = httpd::FormValue(form, "from");
        if (IsYes(ReadSetting("SMSGW", "WebDisplayRoute", "Yes")))
            m.route = httpd::FormValue(form, "route");
        m.account = account;
        m.peer = req.peer;
        // Success and failure both redraw the form, with status 200 and the queued file's name, or
        // 400 and the reason.
        if (QueueWebMessage(m, &file, &why))
            SendPage(resp, 200, account, "Message queued as " + file + ".");
        else
            SendPage(resp, 400, account, why);
        return;
    }
    if (req.path == "/" || req.path == "/send") {
        // A GET or HEAD of "/send" shows the empty form; any method other than POST, GET or HEAD
        // gets 405.
        if (req.method != "GET" && req.method != "HEAD") {
            resp->status = 405;
            resp->headers = {{"Allow", "GET"}};
            return;
        }
        SendPage(resp, 200, account, std::string());
        return;
    }
    // The requested path is escaped before it is echoed back, so it cannot add markup to the page.
    Page(resp, 404, "Not Found", "<p>There is no page " + Html(req.path) + " here.</p>\n");
}
