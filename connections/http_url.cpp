// Splitting and rebuilding the server URL and the proxy text of HTTP connections.
#include "connections/http_url.h"

#include "connections/network_dialog.h"
#include "platform/ini.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%40" -> "@"; a "%" not followed by two hex digits stays as it is.
std::string PercentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// A port typed after the host: digits only (leading zeros allowed), at most 65535. Empty
// means none (0).
bool ParseUrlPort(std::string_view text, unsigned* port) {
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return false;
    }
    *port = static_cast<unsigned>(value);
    return true;
}

// Where the scheme's "://" ends, or 0 when the text has none; *ssl tells which scheme.
// kScheme for a scheme other than http and https.
UrlFault SplitScheme(std::string_view text, bool* ssl, size_t* after) {
    *ssl = false;
    *after = 0;
    size_t sep = text.find("://");
    if (sep == std::string_view::npos) return UrlFault::kNone;
    std::string_view scheme = text.substr(0, sep);
    // "host/path://x" is a path that happens to hold "://", not a scheme.
    for (char c : scheme) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '-' || c == '.';
        if (!ok) return UrlFault::kNone;
    }
    if (ini::NamesEqual(scheme, "https"))
        *ssl = true;
    else if (!ini::NamesEqual(scheme, "http"))
        return UrlFault::kScheme;
    *after = sep + 3;
    return UrlFault::kNone;
}

struct Authority {
    std::string host;
    unsigned port = 0;
    bool hasLogin = false;
    std::string user, password;
};

// "user:password@host:port", "[v6]#2:port", "v6 without brackets", "host#2".
UrlFault SplitAuthority(std::string_view a, Authority* out) {
    size_t at = a.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view login = a.substr(0, at);
        size_t colon = login.find(':');
        out->hasLogin = true;
        out->user = PercentDecoded(login.substr(0, colon));
        out->password = colon == std::string_view::npos ? std::string()
                                                        : PercentDecoded(login.substr(colon + 1));
        a = a.substr(at + 1);
    }
    if (a.empty()) return UrlFault::kNoHost;
    std::string_view portText;
    if (a[0] == '[') {
        size_t close = a.find(']');
        if (close == std::string_view::npos || close == 1) return UrlFault::kNoHost;
        std::string_view rest = a.substr(close + 1);
        size_t colon = rest.find(':');
        // A "#n" suffix stands between the bracket and the port.
        if (!rest.empty() && rest[0] != '#' && rest[0] != ':') return UrlFault::kNoHost;
        out->host = std::string(a.substr(0, close + 1)) + std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) portText = rest.substr(colon + 1);
    } else {
        size_t first = a.find(':');
        if (first != std::string_view::npos && a.find(':', first + 1) != std::string_view::npos) {
            // Two colons or more: an IPv6 address typed without brackets, and so without a port.
            size_t hash = a.find('#');
            out->host =
                "[" + std::string(a.substr(0, hash)) + "]" +
                (hash == std::string_view::npos ? std::string() : std::string(a.substr(hash)));
        } else {
            out->host = std::string(a.substr(0, first));
            if (first != std::string_view::npos) portText = a.substr(first + 1);
        }
        if (out->host.empty() || out->host[0] == '#') return UrlFault::kNoHost;
    }
    return ParseUrlPort(portText, &out->port) ? UrlFault::kNone : UrlFault::kPort;
}

// Where the authority (login, host, port) of a URL without its scheme ends: at the first "/"
// or "?".
size_t AuthorityEnd(std::string_view rest) {
    size_t end = rest.find_first_of("/?");
    return end == std::string_view::npos ? rest.size() : end;
}

}  // namespace

UrlFault SplitServerUrl(std::string_view text, HttpServerUrl* out) {
    *out = HttpServerUrl();
    const std::string trimmed = TrimBlanks(text);
    text = trimmed;
    if (text.empty()) return UrlFault::kEmpty;
    size_t start = 0;
    UrlFault f = SplitScheme(text, &out->ssl, &start);
    if (f != UrlFault::kNone) return f;
    std::string_view rest = text.substr(start);
    size_t end = AuthorityEnd(rest);
    Authority a;
    f = SplitAuthority(rest.substr(0, end), &a);
    if (f != UrlFault::kNone) return f;
    out->host = a.host;
    out->port = a.port;
    out->hasLogin = a.hasLogin;
    out->user = a.user;
    out->password = a.password;
    if (end < rest.size()) {
        // "host/sms/send" -> "sms/send"; "host?x=1" -> "?x=1" (the same resource as "host/?x=1").
        out->rootUrl = std::string(rest.substr(rest[end] == '/' ? end + 1 : end));
    }
    if (out->rootUrl.size() > kMaxRootUrl) return UrlFault::kPathTooLong;
    return UrlFault::kNone;
}

unsigned EffectivePort(bool ssl, unsigned port) {
    return port != 0 ? port : (ssl ? 443u : 80u);
}

std::string BuildServerUrl(bool ssl, std::string_view host, unsigned port,
                           std::string_view rootUrl) {
    std::string url = ssl ? "https://" : "http://";
    url += host;
    if (port != 0 && port != (ssl ? 443u : 80u)) url += ":" + std::to_string(port);
    url += "/";
    size_t b = rootUrl.find_first_not_of('/');
    if (b != std::string_view::npos) url += rootUrl.substr(b);
    return url;
}

std::string UrlWithoutLogin(std::string_view text) {
    bool ssl = false;
    size_t start = 0;
    if (SplitScheme(text, &ssl, &start) != UrlFault::kNone) start = text.find("://") + 3;
    std::string_view rest = text.substr(start);
    size_t end = AuthorityEnd(rest);
    size_t at = rest.substr(0, end).rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, start)) + std::string(rest.substr(at + 1));
}

UrlFault SplitProxyText(std::string_view text, HttpProxyAddress* out) {
    *out = HttpProxyAddress();
    const std::string trimmed = TrimBlanks(text);
    text = trimmed;
    if (text.empty()) return UrlFault::kEmpty;
    bool ssl = false;
    size_t start = 0;
    UrlFault f = SplitScheme(text, &ssl, &start);
    if (f != UrlFault::kNone || ssl) return UrlFault::kScheme;
    std::string_view rest = text.substr(start);
    size_t end = AuthorityEnd(rest);
    // Only a trailing "/" may follow a proxy's address.
    if (end < rest.size() && rest.substr(end) != "/") return UrlFault::kNoHost;
    Authority a;
    f = SplitAuthority(rest.substr(0, end), &a);
    if (f != UrlFault::kNone) return f;
    out->host = a.host;
    out->port = a.port != 0 ? a.port : 80;
    out->hasLogin = a.hasLogin;
    out->user = a.user;
    out->password = a.password;
    return UrlFault::kNone;
}

std::string HostForRequest(std::string_view host) {
    return std::string(host.substr(0, host.find('#')));
}
