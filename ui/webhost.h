// The web host: serves the window stack to a browser. One server-sent-event stream per tab
// carries window snapshots and changes; a POST endpoint carries the user's input, which is
// queued for the UI thread (the server thread never touches dialog state).
//
// Security: the printed address carries a one-time token (128 random bits). Its first use sets
// a session cookie, named after the port, holding a separate random secret (256 bits), retires
// the token and prints a fresh one-time address for another browser; every other request needs
// the cookie (compared in constant time). The Host header must name the server and a present
// Origin must be the server's own; without TLS the address bound must be a loopback address;
// every answer carries a strict Content-Security-Policy; files are served only from the allowed
// directories (ui/dialog.h), never through a link and only when they are regular files. A
// browser is opened through a start page only the user can read, never with the token on its
// command line. The HTTP server itself (platform/httpd.h) bounds what clients can hold.
//
// Environment: VELMSMS_CONSOLE_ADDR (host:port, default 127.0.0.1:8810; when that port is
// taken another free port is used), VELMSMS_CONSOLE_TOKEN (32 hex digits; made up when absent),
// VELMSMS_NO_BROWSER (set: never start a browser), VELMSMS_CONSOLE_CERT and
// VELMSMS_CONSOLE_KEY (PEM files: serve HTTPS, which allows a non-loopback address).
// StartWebHost writes the address, the unused token and the session secret
// (VELMSMS_CONSOLE_SESSION, 64 hex digits) into the environment, and sets VELMSMS_NO_BROWSER
// once a browser was started, so a copy of the program started by this one (the self
// re-launch) serves the same address and the open tabs reconnect without signing in again.
#pragma once

#include <string>

struct WebHostOptions {
    std::string addr;   // empty: VELMSMS_CONSOLE_ADDR or the default
    std::string token;  // empty: VELMSMS_CONSOLE_TOKEN or a new random one
    bool openBrowser =
        true;              // open a browser when a display exists and VELMSMS_NO_BROWSER is unset
    bool printUrl = true;  // print "Console: <url>" on stdout
    bool fallbackPort = true;  // take a free port when the one asked for is busy
    int headDeadlineMs = 0;    // time a client has for its request head (0: 10 seconds)
};

// Starts serving; false with a clear message in *error when it cannot (bad address, port busy
// and no fallback, non-loopback without TLS, unreadable certificate).
bool StartWebHost(const WebHostOptions& options, std::string* error);
void StopWebHost();
bool WebHostRunning();
std::string WebHostUrl();            // the one-time sign-in address valid now
std::string WebHostAddr();           // host:port actually bound
std::string WebHostToken();          // the one-time token valid now
std::string WebHostSessionCookie();  // the name of the session cookie
// Number of connected event streams (browser tabs).
int WebHostClients();
