// The HTTP sender of the stand-in gateway.
#include "services/send_http.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "alerts/alert_mail.h"
#include "config/connections.h"
#include "config/directories.h"
#include "config/settings.h"
#include "connections/http_response.h"
#include "connections/http_templates.h"
#include "connections/http_url.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/sockets.h"
#include "platform/ini.h"
#include "platform/socket_io.h"
#include "services/outbound_text.h"
#include "services/send_tls.h"

namespace {

// The largest answer read; a provider's answer is a line or a small document.
constexpr size_t kMaxAnswer = 1 << 20;

// Read at every call. A positive number from the environment is used; an unset value, "0", a
// negative or a non-numeric one gives 30000.
int TimeoutMs() {
    const char* v = getenv("VELMSMS_HTTP_TIMEOUT_MS");
    return v && atoi(v) > 0 ? atoi(v) : 30000;
}

// What to send and how to read the answer.
struct HttpPlan {
    // GET unless a template names a method; BuildPlan accepts only GET or POST.
    std::string method = "GET";
    // RootURL joined with the URL template; its placeholders stay unfilled until SendHttp fills
    // them URL-encoded.
    std::string target;  // path and query
    std::string contentType;
    std::string body;
    // Template header lines, placeholders included; each is filled with kHeader encoding when the
    // request is written.
    std::vector<std::string> headers;
    // Answer rules from a template. For a connection without one they are all empty, so any 2xx
    // status counts as success and no id is read.
    std::string successStatus, successText, errorText, idAfter;
};

// Upper-case hex, two digits per byte, high nibble first: the bytes {0x00, 0xE9} give "00E9".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// UTF-8 text in another character set; false when a character has no place in it.
bool Convert(const std::string& text, const std::string& charset, std::string* out) {
    // An empty charset, or UTF-8 under either spelling, passes the text through unchanged without
    // iconv.
    if (charset.empty() || ini::NamesEqual(charset, "utf-8") || ini::NamesEqual(charset, "utf8")) {
        *out = text;
        return true;
    }
    iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> in(text.begin(), text.end());
    // Room for four output bytes per input byte plus 16. The conversion is a single iconv call,
    // and any error it reports, an unmappable character among them, makes the result false.
    std::vector<char> buf(text.size() * 4 + 16);
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    // Only the bytes written are kept: the buffer size minus the room left.
    if (ok) out->assign(buf.data(), buf.size() - dstLeft);
    return ok;
}

// The first line of an answer's body, printable, for a reason.
std::string Excerpt(std::string_view body) {
    // Control characters become blanks. Stops at the first line break or after 120 characters.
    std::string out;
    for (char c : body) {
        if (c == '\r' || c == '\n') break;
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        if (out.size() >= 120) break;
    }
    return out;
}

// The connection's own template, or its template directory's request.
bool BuildPlan(const std::string& section, bool binary, HttpPlan* plan, std::string* why) {
    // A ServerType that is set but is not a built-in preset names a template directory. An empty
    // or preset type uses the section's own TemplateText or TemplateBinary.
    std::string type = ReadSetting(section, "ServerType");
    std::string tmpl;
    if (!type.empty() && !FindHttpServerPreset(type)) {
        HttpTemplate t;
        bool found = false;
        // The type name is compared without regard to case and the first match is read. If reading
        // fails, ReadHttpTemplate's reason is passed up.
        for (const HttpTemplateType& tt :
             ListHttpTemplateTypes(PrivateDataDirectory(), ProgramDirectory()))
            if (ini::NamesEqual(tt.name, type)) {
                if (!ReadHttpTemplate(tt, &t, why)) return false;
                found = true;
                break;
            }
        if (!found) {
            *why = "The HTTP server type \"" + type + "\" has no template directory";
            return false;
        }
        plan->method = t.Value("Method").empty() ? "GET" : t.Value("Method");
        // Binary messages take URLBinary and BodyBinary when the template has them, and otherwise
        // fall back to the text ones.
        tmpl = binary && !t.Value("URLBinary").empty() ? t.Value("URLBinary") : t.Value("URLText");
        plan->contentType = t.Value("ContentType");
        plan->body =
            binary && !t.Value("BodyBinary").empty() ? t.Value("BodyBinary") : t.Value("BodyText");
        // Header1, Header2 and so on up to Header100. The list ends at the first empty number, so
        // a gap drops every later header.
        for (int n = 1; n <= 100; ++n) {
            std::string h = t.Value("Header" + std::to_string(n));
            if (h.empty()) break;
            plan->headers.push_back(h);
        }
        plan->successStatus = t.Value("SuccessStatus");
        plan->successText = t.Value("SuccessText");
        plan->errorText = t.Value("ErrorText");
        plan->idAfter = t.Value("MessageIDAfter");
        if (!ini::NamesEqual(plan->method, "GET") && !ini::NamesEqual(plan->method, "POST")) {
            *why = "The HTTP template's Method is neither GET nor POST";
            return false;
        }
    } else {
        tmpl = ReadSetting(section, binary ? "TemplateBinary" : "TemplateText");
    }
    if (tmpl.empty()) {
        *why = std::string("The HTTP connection has no URL template for ") +
               (binary ? "binary" : "text") + " messages";
        return false;
    }
    std::string root = ReadSetting(section, "RootURL");
    // Leading slashes are stripped so exactly one separates the parts. RootURL "//api" with
    // template "send?x=1" gives "/api/send?x=1", and an empty root with "/s" gives "/s".
    root.erase(0, root.find_first_not_of('/'));
    plan->target = (root.empty() ? "" : "/" + root) + (tmpl[0] == '/' ? "" : "/") + tmpl;
    // A POST without a declared type is sent form-encoded, which also makes its body placeholders
    // URL-encoded.
    if (plan->contentType.empty() && ini::NamesEqual(plan->method, "POST"))
        plan->contentType = "application/x-www-form-urlencoded";
    return true;
}

// One connection to the server (or the proxy), plain or TLS.
struct Link {
    // sock is always set. tls is non-null only once a TLS session exists, and from then on sending
    // and receiving go through calls.
    int sock = -1;
    void* tls = nullptr;
    const SenderTlsCalls* calls = nullptr;
};

// Over TLS, success requires the single send call to take every byte. The plain path leaves the
// reason to sockio::SendAll.
bool LinkSend(const Link& l, const std::string& data, std::string* why) {
    if (l.tls) {
        if (l.calls->send(l.tls, data.data(), int(data.size())) == int(data.size())) return true;
        *why = "the connection failed while sending";
        return false;
    }
    return sockio::SendAll(l.sock, data, TimeoutMs(), why);
}

// Reads the answer: its head and as much body as Content-Length says, or up to the close.
bool LinkAnswer(const Link& l, HttpResponseHead* head, std::string* body, std::string* why) {
    std::string data;
    size_t headLength = 0;
    bool haveHead = false;
    // The body length from Content-Length. It stays -1 when the head has no such field, and then
    // reading goes on until the server closes.
    long wanted = -1;
    char buf[16384];
    for (;;) {
        // Stops once the head and the announced body are in. Without Content-Length, only a close,
        // a timeout, an error or the size cap ends the loop.
        if (haveHead && wanted >= 0 && data.size() >= headLength + size_t(wanted)) break;
        long n;
        if (l.tls) {
            n = l.calls->recv(l.tls, buf, sizeof buf);
            // Maps the TLS library's receive codes to the sockio codes, so both kinds of link
            // share the handling below.
            if (n == SSL_RECV_CLOSED)
                n = sockio::kClosed;
            else if (n == SSL_RECV_TIMEOUT)
                n = sockio::kTimedOut;
            else if (n < 0)
                n = sockio::kError;
        } else {
            n = sockio::Receive(l.sock, buf, sizeof buf, TimeoutMs(), why);
        }
        if (n == sockio::kTimedOut) {
            *why = "no answer within " + std::to_string(TimeoutMs() / 1000) + " seconds";
            return false;
        }
        if (n == sockio::kError) {
            if (why->empty()) *why = "the connection failed while receiving";
            return false;
        }
        if (n == sockio::kClosed) break;
        data.append(buf, size_t(n));
        // Head and body together count toward the cap, which is checked after each read.
        if (data.size() > kMaxAnswer) {
            *why = "the answer is larger than 1 MB";
            return false;
        }
        if (!haveHead) {
            // The accumulated data is parsed again after each read until the head is complete;
            // headLength then marks where the body begins.
            HeadStatus s = ParseHttpResponseHead(data, head, &headLength);
            if (s == HeadStatus::kMalformed) {
                *why = "the server's answer is not HTTP";
                return false;
            }
            if (s == HeadStatus::kComplete) {
                haveHead = true;
                std::string length = head->Field("Content-Length");
                // atol gives 0 for a non-numeric value, which makes the body empty.
                if (!length.empty()) wanted = atol(length.c_str());
            }
        }
    }
    if (!haveHead) {
        *why = data.empty() ? "the server closed the connection without an answer"
                            : "the server's answer is not HTTP";
        return false;
    }
    *body = data.substr(headLength, wanted >= 0 ? size_t(wanted) : std::string::npos);
    return true;
}

SendOutcome Judge(const HttpPlan& plan, const HttpResponseHead& head, const std::string& body) {
    std::string what = "HTTP " + StatusText(head);
    std::string excerpt = Excerpt(body);
    if (!excerpt.empty()) what += ": " + excerpt;
    int s = head.status;
    // A status outside the list: 401, 403 or 407 is retried with the connection marked down, and
    // 408, 429 or any status from 500 is retried. Everything else fails the message. With
    // SuccessStatus "200", an answer of 202 therefore fails.
    if (!StatusListed(plan.successStatus, s)) {
        if (s == 401 || s == 403 || s == 407) return MakeOutcome(SendResult::Retry, what, true);
        if (s == 408 || s == 429 || s >= 500) return MakeOutcome(SendResult::Retry, what);
        return MakeOutcome(SendResult::Failed, what);
    }
    // A listed status still fails when SuccessText is given but absent, or ErrorText is given and
    // present.
    if ((!plan.successText.empty() && body.find(plan.successText) == std::string::npos) ||
        (!plan.errorText.empty() && body.find(plan.errorText) != std::string::npos))
        return MakeOutcome(SendResult::Failed, "The server did not take the message: " + what);
    SendOutcome o = MakeOutcome(SendResult::Sent, "");
    if (!plan.idAfter.empty()) {
        size_t at = body.find(plan.idAfter);
        if (at != std::string::npos) {
            at += plan.idAfter.size();
            // Template values lose their surrounding blanks ("OK " reads "OK"): the id begins
            // after any blanks that follow the marker.
            while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
            // The id runs to the first quote, ampersand, '<', blank or line break. With
            // MessageIDAfter "ID:", the body "ID: 12345&x" gives "12345". A missing marker leaves
            // the message sent without an id.
            size_t end = body.find_first_of("\",&< \t\r\n", at);
            o.messageId = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
    }
    return o;
}

}  // namespace

std::string EncodeField(std::string_view value, FieldEncoding how) {
    std::string out;
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (how == FieldEncoding::kUrl) {
            // The unreserved characters of RFC 3986 pass through. Every other byte, including each
            // byte of a multi-byte UTF-8 character, becomes %XX: "é" gives "%C3%A9" and a blank
            // gives "%20".
            if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += char(c);
            } else {
                char hex[4];
                snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        } else if (how == FieldEncoding::kJson) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else {
                out += char(c);
            }
        } else if (how == FieldEncoding::kHeader && (c == '\r' || c == '\n' || c == 0)) {
            out += ' ';
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string FillTemplate(std::string_view tmpl, const Placeholder* values, size_t count,
                         FieldEncoding how) {
    std::string out;
    size_t pos = 0;
    // Walks the template through pairs of "@@". With "a@@x@@Text@@" and only Text known, "@@x@@"
    // is not a placeholder, so "a@@" is written and scanning resumes at "x@@Text@@", where
    // "@@Text@@" is replaced.
    while (pos < tmpl.size()) {
        size_t open = tmpl.find("@@", pos);
        size_t close = open == std::string_view::npos ? open : tmpl.find("@@", open + 2);
        // When no opening or no closing "@@" remains, the rest is copied as it stands.
        if (close == std::string_view::npos) {
            out.append(tmpl.substr(pos));
            break;
        }
        std::string_view name = tmpl.substr(open + 2, close - open - 2);
        const Placeholder* p = nullptr;
        for (size_t i = 0; i < count && !p; ++i)
            if (ini::NamesEqual(name, values[i].name)) p = &values[i];
        out.append(tmpl.substr(pos, open - pos));
        if (p) {
            out += EncodeField(p->value, how);
            pos = close + 2;
        } else {
            out += "@@";  // not a placeholder: its second "@@" may open the next one
            pos = open + 2;
        }
    }
    return out;
}

bool StatusListed(std::string_view list, int status) {
    // An empty or blank-only list means 200 to 299.
    if (list.find_first_not_of(" \t") == std::string_view::npos)
        return status >= 200 && status < 300;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string item(list.substr(
            pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        // Each comma-separated item is "low" or "low-high". atoi skips leading blanks and stops at
        // the first non-digit, so "200-299" gives 200 and 299. An item whose low is not positive
        // matches nothing.
        int low = atoi(item.c_str()), high = low;
        size_t dash = item.find('-');
        if (dash != std::string::npos) high = atoi(item.c_str() + dash + 1);
        if (low > 0 && status >= low && status <= high) return true;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return false;
}

SendOutcome SendHttp(const std::string& connection, const SmsFileRecord& r) {
    // Every setting below is read from this connection's section.
    std::string section = ConnectionSection(connection);
    auto setting = [&](const char* key) { return ReadSetting(section, key); };

    EncodedMessage m;
    std::string why;
    if (!EncodeMessage(r, &m, &why)) return MakeOutcome(SendResult::Failed, why);
    // Text outside the GSM alphabet goes as UCS-2 hex through the binary template, unless the
    // connection sends all text as text.
    bool binary = r.Binary || (!m.gsm && !IsYes(setting("UnicodeAsText")));
    HttpPlan plan;
    if (!BuildPlan(section, binary, &plan, &why)) return MakeOutcome(SendResult::Failed, why);

    std::string charset = setting("Charset");
    std::string text;
    // Binary messages skip the charset conversion, and their Text placeholder stays empty.
    if (!binary && !Convert(r.Data, charset, &text))
        return MakeOutcome(SendResult::Failed,
                           "The message text cannot be written in the character set " + charset);
    std::string number = r.PhoneNumber;
    // Drops only a single leading plus.
    if (IsYes(setting("RemovePlus")) && !number.empty() && number[0] == '+') number.erase(0, 1);
    std::string own = setting("SenderAddress");
    std::string overrideText = setting("SenderAddressOverride");
    // An empty SenderAddressOverride, or Yes, lets the record's own sender replace SenderAddress.
    // With SenderAddress "Shop", override "No" and record sender "123", "Shop" is used. With
    // SenderAddress empty, "123" is used; a record without a sender always gets SenderAddress.
    bool mayOverride = overrideText.empty() || IsYes(overrideText);
    std::string from = r.Sender[0] != '\0' && (own.empty() || mayOverride) ? r.Sender : own;
    // A binary record keeps its own Dcs. Text sent through the binary template as UCS-2 is 8, and
    // plain text is 0.
    int dcs = r.Binary ? r.Dcs : binary ? 8 : 0;
    // The same values fill the URL, the body and the extra headers, each with its own encoding.
    const Placeholder values[] = {
        {"PhoneNumber", number},
        {"Text", text},
        {"Data", binary ? Hex(m.bytes) : ""},
        {"DataBin", binary ? std::string(m.bytes.begin(), m.bytes.end()) : ""},
        {"UDH", r.Udh},
        {"pid", std::to_string(r.Pid)},
        {"dcs", std::to_string(dcs)},
        {"UserName", setting("UserName")},
        {"Password", setting("Password")},
        {"SenderAddress", from},
    };
    size_t count = sizeof values / sizeof values[0];
    plan.target = FillTemplate(plan.target, values, count, FieldEncoding::kUrl);
    // The content type decides how body placeholders are encoded. A type containing "json" gets
    // JSON escaping, a form type gets URL encoding, and any other type is filled raw, so DataBin
    // carries unaltered bytes only in a raw body.
    FieldEncoding bodyEncoding =
        plan.contentType.find("json") != std::string::npos                    ? FieldEncoding::kJson
        : plan.contentType.find("x-www-form-urlencoded") != std::string::npos ? FieldEncoding::kUrl
                                                                              : FieldEncoding::kRaw;
    plan.body = FillTemplate(plan.body, values, count, bodyEncoding);

    // The connection name holds the server address after its first " - ".
    HostPort hp = SplitHostPort(connection.substr(connection.find(" - ") + 3));
    bool tls = IsYes(setting("UseSSL"));
    unsigned port = EffectivePort(tls, hp.port);
    std::string host = HostForRequest(hp.host);
    std::string server = host + ":" + std::to_string(port);
    // A missing TLS library fails the message instead of retrying it.
    const SenderTlsCalls* tlsCalls = tls ? SenderTls() : nullptr;
    if (tls && !tlsCalls)
        return MakeOutcome(SendResult::Failed,
                           "The connection uses SSL/TLS, but libsmsssl.so is not installed or "
                           "cannot start");
    HttpProxyAddress proxy;
    std::string proxyText = setting("HTTPProxy");
    bool viaProxy = !proxyText.empty();
    if (viaProxy && SplitProxyText(proxyText, &proxy) != UrlFault::kNone)
        return MakeOutcome(SendResult::Failed,
                           "The HTTP proxy setting \"" + proxyText + "\" is not host:port");

    Link link;
    link.calls = tlsCalls;
    link.sock = IPV6OpenSocket(0, 0);
    if (link.sock < 0) return MakeOutcome(SendResult::Retry, "General socket error", true);
    SetOutboundSocket(link.sock);
    SendOutcome o;
    // With a proxy, the socket connects to the proxy, while the Host field and the CONNECT line
    // still name the server.
    std::string connectHost = viaProxy ? proxy.host : hp.host;
    unsigned connectPort = viaProxy ? proxy.port : port;
    int rc = IPV6ConnectToINetServer(link.sock, connectHost.c_str(),
                                     static_cast<unsigned short>(connectPort));
    // Proxy-Authorization goes on the CONNECT of a tunnel, or on the request itself through a
    // plain proxy; never inside TLS to the server.
    std::string proxyAuth =
        viaProxy && proxy.hasLogin
            ? "Proxy-Authorization: Basic " + Base64(proxy.user + ":" + proxy.password) + "\r\n"
            : "";
    if (rc != 0) {
        o = MakeOutcome(SendResult::Retry,
                        std::string(viaProxy ? "Unable to connect to proxy server "
                                             : "Unable to connect to server ") +
                            HostForRequest(connectHost) + ":" + std::to_string(connectPort) + ": " +
                            IPV6SocketErrorText(rc),
                        true);
    } else if (viaProxy && tls) {
        // A tunnel through the proxy, then TLS with the server inside it.
        std::string request =
            "CONNECT " + server + " HTTP/1.1\r\nHost: " + server + "\r\n" + proxyAuth + "\r\n";
        HttpResponseHead head;
        std::string body, err;
        // CONNECT goes out unencrypted, because the TLS session starts only after the tunnel is
        // open.
        Link plain{link.sock, nullptr, nullptr};
        // The proxy's answer to CONNECT has no body to wait for.
        bool sent = LinkSend(plain, request, &err);
        char buf[kMaxResponseHead];
        std::string data;
        size_t headLength = 0;
        HeadStatus s = HeadStatus::kIncomplete;
        while (sent && s == HeadStatus::kIncomplete && data.size() < sizeof buf) {
            // Reads one byte at a time, so nothing after the proxy's head is taken from the socket
            // and the TLS handshake gets those bytes. A close, timeout or error (n <= 0) ends the
            // loop, as does kMaxResponseHead bytes.
            long n = sockio::Receive(link.sock, buf, 1, TimeoutMs(), &err);
            if (n <= 0) break;
            data.append(buf, size_t(n));
            s = ParseHttpResponseHead(data, &head, &headLength);
        }
        // An incomplete head or any non-2xx answer is retried with the connection marked down.
        if (s != HeadStatus::kComplete || head.status / 100 != 2)
            o = MakeOutcome(SendResult::Retry,
                            "The proxy server " + HostForRequest(proxy.host) + ":" +
                                std::to_string(proxy.port) + " did not open a tunnel to " + server +
                                (s == HeadStatus::kComplete ? ": " + StatusText(head) : ""),
                            true);
    }
    // An empty reason means no step has failed so far; every failure above sets one.
    if (o.reason.empty() && tls) {
        char reason[SSL_REASON_SIZE] = "";
        // The server name reaches the TLS library only through initSessionExplained; without that
        // entry, initSession is called without it.
        link.tls = tlsCalls->initSessionExplained
                       ? tlsCalls->initSessionExplained(link.sock, HostForRequest(hp.host).c_str(),
                                                        reason, sizeof reason)
                       : tlsCalls->initSession(link.sock, reason);
        // The last byte is forced to NUL before the reason is joined into text.
        reason[SSL_REASON_SIZE - 1] = '\0';
        if (!link.tls)
            o = MakeOutcome(
                SendResult::Retry,
                "Unable to negotiate SSL/TLS connection with server " + server + ": " + reason,
                true);
        else if (tlsCalls->setTimeout)
            tlsCalls->setTimeout(link.tls, TimeoutMs());
    }
    if (o.reason.empty()) {
        // Through a plain proxy the request names the whole URL.
        std::string target = viaProxy && !tls ? "http://" + server + plan.target : plan.target;
        std::string request = plan.method + " " + target + " HTTP/1.1\r\nHost: " + server +
                              "\r\nConnection: close\r\nUser-Agent: VelmSMS\r\n" +
                              (viaProxy && !tls ? proxyAuth : "");
        // Basic authorization uses the same UserName and Password as the placeholders.
        if (IsYes(setting("HTTPUseAuth")))
            request += "Authorization: Basic " +
                       Base64(setting("UserName") + ":" + setting("Password")) + "\r\n";
        for (const std::string& h : plan.headers)
            request += FillTemplate(h, values, count, FieldEncoding::kHeader) + "\r\n";
        // Only POST sends Content-Type, Content-Length and a body; a GET drops any body a template
        // defines.
        if (ini::NamesEqual(plan.method, "POST"))
            request += "Content-Type: " + plan.contentType +
                       "\r\nContent-Length: " + std::to_string(plan.body.size()) + "\r\n";
        request += "\r\n";
        if (ini::NamesEqual(plan.method, "POST")) request += plan.body;
        HttpResponseHead head;
        std::string body, err;
        // A failure while sending or reading is retried without marking the connection down. A
        // complete answer goes to Judge.
        if (!LinkSend(link, request, &err) || !LinkAnswer(link, &head, &body, &err))
            o = MakeOutcome(SendResult::Retry, "HTTP server " + server + ": " + err);
        else
            o = Judge(plan, head, body);
    }
    // Runs on every path: the TLS session is freed before its socket closes.
    if (link.tls) tlsCalls->freeSession(link.tls);
    SetOutboundSocket(-1);
    IPV6CloseSocket(link.sock, 1000);
    return o;
}
