// The "HTTP Connection" dialog (DIALOG_HTTP): a connection to a message centre that takes
// messages as HTTP requests. The administrator gives the server URL, login, proxy, URL templates
// (or picks a server type that presets them, or a template directory that presets everything),
// encoding options, character set and routing. OK always checks that the server (or the proxy)
// accepts a connection, and for https that SSL/TLS can be negotiated with it, before the
// connection descriptor is handed back; a connection that fails the check is not saved.
//
// The TLS library is loaded by the shell at run time, so the shell hands its calls over:
//
//   HttpDialogEnv env;
//   if (const SslCalls* t = SslLibrary()) {
//       env.check.sslInitSession = t->InitSession; env.check.sslFreeSession = t->FreeSession;
//       env.check.sslInitSessionExplained = t->InitSessionExplained;
//       env.check.sslSessionInfo = t->SessionInfo;
//   }
//   env.check.sslAvailable = SslAvailable();
//   SetHttpDialogEnv(env);
//   hooks.http = HttpConnectionDialog;          // SmscPageHooks
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connections/http_check.h"
#include "ui/dialog.h"

struct HttpDialogEnv {
    HttpCheckCalls check;
    // The connection names of the SMSC page's list (the name clash rule); null means the page's
    // own list (SmscPageConnectionNames).
    std::vector<std::string> (*connectionNames)() = nullptr;
    // The program directory whose HTTPSMSC holds the shipped templates; null means the real one.
    std::string (*programDirectory)() = nullptr;
};

void SetHttpDialogEnv(const HttpDialogEnv& env);

// The ConnectionDialogFn of the SMSC page: opens the dialog over owner with an in/out descriptor
// (empty to add; a leading "TEST:" acts as if OK were pressed at once). Returns 1 with the
// descriptor rewritten, 0 when cancelled (descriptor unchanged).
intptr_t HttpConnectionDialog(Window* owner, std::string* descriptor);

// The template and procedure (the parameter is the std::string* descriptor), for tests.
const DialogTemplate& HttpConnectionTemplate();
intptr_t HttpConnectionProc(Window* w, const Event& e);

// Control ids of the dialog's own fields (the sender and routing pieces use the shared ids of
// connections/routing_group.h).
enum : int {
    IDC_HTTP_ROUTE_NAME = 1301,
    IDC_HTTP_SERVER_TYPE = 1302,
    IDC_HTTP_URL = 1303,
    IDC_HTTP_USE_PROXY = 1304,
    IDC_HTTP_PROXY_LABEL = 1305,
    IDC_HTTP_PROXY = 1306,
    IDC_HTTP_USER = 1307,
    IDC_HTTP_PASSWORD = 1308,
    IDC_HTTP_AUTH = 1309,
    IDC_HTTP_TEXT_LABEL = 1310,
    IDC_HTTP_TEMPLATE_TEXT = 1311,
    IDC_HTTP_BINARY_LABEL = 1312,
    IDC_HTTP_TEMPLATE_BINARY = 1313,
    IDC_HTTP_REMOVE_PLUS = 1314,
    IDC_HTTP_SEND_LONG = 1315,
    IDC_HTTP_LONG_7BIT = 1316,
    IDC_HTTP_UNICODE_HEX = 1317,
    IDC_HTTP_CHARSET = 1318,
    IDC_HTTP_THREADS = 1319,
};
