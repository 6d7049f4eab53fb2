// The web interface's servers: one per port, the allow and block check, the redirect to the
// SSL port, and the routes other handlers add before the interface's own pages.
#include "services/web_interface.h"

#include <mutex>
#include <string>
#include <vector>

#include "config/directories.h"
#include "config/settings.h"
#include "libs/smsssl/smsssl.h"
#include "libs/smsuser/eventlog.h"
#include "services/web_pages.h"
#include "web/ip_pattern.h"

namespace {

struct Route {
    std::string prefix;
    WebRouteFn fn;
};

std::mutex gMutex;
std::vector<Route> gRoutes;
httpd::Server* gPlain = nullptr;
httpd::Server* gSsl = nullptr;
unsigned gPlainPort = 0, gSslPort = 0;  // the ports served (session cookies are named after them)

void Event(int type, const std::string& text) {
    EventLogWrite("VelmSMS", type, text.c_str());
}

bool Refused(httpd::Response* resp, int status, const std::string& text) {
    resp->status = status;
    resp->headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    resp->body = text + "\n";
    return false;
}

// The server's certificate files: the CA-signed one when it is installed for the current key,
// else the self-signed one.
void CertificateFiles(std::string* cert, std::string* key) {
    *key = PrivateDataDirectory() + "SSL.KEY";
    *cert = DataDirectory() + (sslSignedCertExists() ? "SSL.CA" : "SSL.CRT");
}

void Start(httpd::Server** slot, int fd, const char* address, unsigned port, bool ssl) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (*slot) {
        httpd::Stop(*slot);
        *slot = nullptr;
    }
    (ssl ? gSslPort : gPlainPort) = fd < 0 ? 0 : port;
    if (fd < 0) return;
    httpd::Listener l;
    l.fd = fd;
    l.host = address && *address ? address : "0.0.0.0";
    l.port = static_cast<int>(port);
    httpd::Options o;
    o.maxBody = 64 * 1024;
    o.check = [](const httpd::Request& req, httpd::Response* resp) {
        return WebClientAllowed(req, resp);
    };
    if (ssl)
        o.handle = [](const httpd::Request& req, httpd::Response* resp) {
            HandleWebRequest(req, true, resp);
        };
    else
        o.handle = [](const httpd::Request& req, httpd::Response* resp) {
            HandleWebRequest(req, false, resp);
        };
    o.defaultHeaders = {{"Cache-Control", "no-store"}, {"X-Frame-Options", "DENY"}};
    std::string cert, key, error;
    if (ssl) {
        CertificateFiles(&cert, &key);
        // The library's check reads the key without ever asking for a password, so a key
        // encrypted with one is refused here rather than prompted for.
        if (!sslServerCertExists())
            error = "the server certificate or its key is missing or cannot be used";
        if (!error.empty() || !httpd::CheckTlsFiles(cert, key, &error)) {
            Event(VELM_EVENT_ERROR, "Web SSL Port " + std::to_string(port) +
                                        ": no usable server certificate (" + error +
                                        "); generate one on the SSL/TLS page");
            httpd::CloseListener(&l);
            return;
        }
    }
    *slot = httpd::Serve(&l, o, cert, key, &error);
    if (*slot == nullptr) {
        Event(VELM_EVENT_ERROR,
              "Cannot serve the web interface on port " + std::to_string(port) + ": " + error);
        httpd::CloseListener(&l);
    }
}

// The SSL port a visitor of the plain port is sent to: 0 when there is none to send to.
unsigned RedirectPort() {
    if (!IsYes(ReadSetting("SMSGW", "SSLRedirect"))) return 0;
    unsigned port = LeadingPort(ReadSetting("SMSGW", "WebPortSSL"));
    if (port == 0 || !sslServerCertExists()) return 0;
    return port;
}

}  // namespace

void AddWebInterfaceRoute(const char* pathPrefix, WebRouteFn fn) {
    if (pathPrefix == nullptr || fn == nullptr) return;
    std::lock_guard<std::mutex> lock(gMutex);
    gRoutes.push_back({pathPrefix, fn});
}

void WebInterfaceListening(int fd, const char* address, unsigned port) {
    Start(&gPlain, fd, address, port, false);
}

void WebInterfaceSslListening(int fd, const char* address, unsigned port) {
    Start(&gSsl, fd, address, port, true);
}

void StopWebInterface() {
    Start(&gPlain, -1, nullptr, 0, false);
    Start(&gSsl, -1, nullptr, 0, true);
}

bool WebClientAllowed(const httpd::Request& req, httpd::Response* resp) {
    const std::string& path = SmsgwIniPath();
    std::string peer = req.peer;
    if (peer.rfind("::ffff:", 0) == 0) peer = peer.substr(7);  // an IPv4 client on a v6 socket
    if (IpAddressAllowed(ReadIpRestrictions(path, "Allowed"), ReadIpRestrictions(path, "Blocked"),
                         peer))
        return true;
    return Refused(resp, 403, "Access from " + peer + " is not allowed");
}

void HandleWebRequest(const httpd::Request& req, bool ssl, httpd::Response* resp) {
    if (!ssl) {
        if (unsigned port = RedirectPort()) {
            std::string host = httpd::Header(req, "Host");
            size_t colon = host.rfind(':');
            if (colon != std::string::npos && host.find(']', colon) == std::string::npos)
                host.erase(colon);
            if (host.empty() || host.find_first_of("/\\ \r\n") != std::string::npos)
                host = "127.0.0.1";
            resp->status = 301;
            resp->headers = {{"Location", "https://" + host + ":" + std::to_string(port) +
                                              (req.target.empty() ? "/" : req.target)}};
            return;
        }
    }
    std::vector<Route> routes;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        routes = gRoutes;
    }
    for (const Route& r : routes)
        if (req.path.compare(0, r.prefix.size(), r.prefix) == 0 && r.fn(req, resp)) return;
    unsigned port = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        port = ssl ? gSslPort : gPlainPort;
    }
    ServeWebPage(req, ssl, (ssl ? "velmwebs" : "velmweb") + std::to_string(port), resp);
}
