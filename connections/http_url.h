// The server URL and the proxy text of an HTTP connection: splitting what the administrator
// typed into scheme, host, port, root path and login, and rebuilding the URL an existing
// connection shows. The host keeps the form the connection name uses: an IPv6 address in
// square brackets, and a "#n" suffix (which keeps two connections to one server apart) after
// the host or its closing bracket.
#pragma once

#include <string>
#include <string_view>

// Longest RootURL the gateway reads.
constexpr size_t kMaxRootUrl = 249;

enum class UrlFault {
    kNone,
    kEmpty,        // nothing typed
    kScheme,       // a scheme other than http:// or https://
    kNoHost,       // a scheme, login or port but no host
    kPort,         // a port that is not a number from 0 to 65535
    kPathTooLong,  // a root path longer than kMaxRootUrl
};

struct HttpServerUrl {
    bool ssl = false;     // "https://"
    std::string host;     // "sms.example", "[2001:db8::1]", "sms.example#2"
    unsigned port = 0;    // as typed; 0 when none (the scheme's default applies)
    std::string rootUrl;  // the text after the first "/" that follows the host
    // A login typed into the URL ("https://user:secret@host/"), percent-escapes decoded; it
    // belongs in the login fields, never in the connection name, a progress line or a log.
    bool hasLogin = false;
    std::string user, password;
};

// Splits a server URL: optional "http://" or "https://" (any letter case), optional
// "user:password@", host, optional ":" and port, optional "/" (or "?") and root path. Blanks
// around the text are ignored. An IPv6 address may be typed with or without its brackets.
UrlFault SplitServerUrl(std::string_view text, HttpServerUrl* out);

// The port the connection uses: the one typed, else 443 for https and 80 for http.
unsigned EffectivePort(bool ssl, unsigned port);

// The URL an existing connection shows: the scheme, the host, ":" and the port unless it is the
// scheme's default (or 0), "/", and the root path without its leading "/" characters.
std::string BuildServerUrl(bool ssl, std::string_view host, unsigned port,
                           std::string_view rootUrl);

// The URL as the administrator typed it, without the login typed into it:
// "https://user:secret@host/path" gives "https://host/path".
std::string UrlWithoutLogin(std::string_view text);

// "Proxy Server:": host, optional ":" port (80 when none). A leading "http://", a trailing "/"
// and a login ("user:password@") are accepted, as in a proxy URL.
struct HttpProxyAddress {
    std::string host;
    unsigned port = 80;
    bool hasLogin = false;
    std::string user, password;
};
UrlFault SplitProxyText(std::string_view text, HttpProxyAddress* out);

// The host as a request line or Host header writes it: without the "#n" suffix, an IPv6
// address in brackets.
std::string HostForRequest(std::string_view host);
