// The web host: serves the window stack to a browser. One server-sent-event stream per tab
// carries window snapshots and changes; a POST endpoint carries the user's input, which is
// queued for the UI thread (HTTP threads never touch dialog state).
//
// Security: a random 128-bit token, printed in the URL and then kept in a cookie, is required
// on every request and compared in constant time; the Host header must name the server and a
// present Origin must be the server's own; the server listens on loopback only unless TLS is
// configured; every answer carries a strict Content-Security-Policy; files are served only
// from the allowed directories (ui/dialog.h).
//
// Environment: VELMSMS_CONSOLE_ADDR (host:port, default 127.0.0.1:8810; when that port is
// taken another free port is used), VELMSMS_CONSOLE_TOKEN (32 hex digits; made up when absent),
// VELMSMS_NO_BROWSER (set: never start a browser), VELMSMS_CONSOLE_CERT and
// VELMSMS_CONSOLE_KEY (PEM files: serve HTTPS, which allows a non-loopback address).
// StartWebHost writes the address and token it uses back into the environment, and sets
// VELMSMS_NO_BROWSER once a browser was started, so a copy of the program started by this
// one (the self re-launch) serves the same URL and the open tab reconnects to it.
#pragma once

#include <string>

struct WebHostOptions {
    std::string addr;          // empty: VELMSMS_CONSOLE_ADDR or the default
    std::string token;         // empty: VELMSMS_CONSOLE_TOKEN or a new random one
    bool openBrowser = true;   // run xdg-open when a display exists and VELMSMS_NO_BROWSER is unset
    bool printUrl = true;      // print "Console: <url>" on stdout
    bool fallbackPort = true;  // take a free port when the one asked for is busy
};

// Starts serving; false with a clear message in *error when it cannot (bad address, port busy
// and no fallback, non-loopback without TLS, unreadable certificate).
bool StartWebHost(const WebHostOptions& options, std::string* error);
void StopWebHost();
bool WebHostRunning();
std::string WebHostUrl();   // with the token, as printed
std::string WebHostAddr();  // host:port actually bound
std::string WebHostToken();
// Number of connected event streams (browser tabs).
int WebHostClients();
