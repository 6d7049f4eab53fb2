// The "CIMD2 Connection" dialog (DIALOG_CIMD): server, port, login, sender address prefix,
// keep-alive, receive options and routing of one CIMD2 connection, edited through a connection
// descriptor. On OK it logs in to the message centre (and out again) before it hands the
// descriptor back; the wait overlay shows each packet.
//
// The CIMD library is loaded by the shell at run time, and this library must not depend on the
// shell, so the shell hands its calls over in CimdDialogEnv:
//
//   CimdDialogEnv env;
//   if (const CimdCalls* c = CimdLibrary()) {
//       env.connect = c->Connect; env.bind = c->Bind; env.errorText = c->ErrorText;
//       env.logout = c->Logout; env.setProgressCallback = c->SetProgressCallback;  // optional
//   }
//   env.gatewayActive = [] { return IsGatewayInstalled() && IsGatewayActive(); };
//   SetCimdDialogEnv(env);
//   hooks.cimd = CimdConnectionDialog;          // SmscPageHooks
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

struct CimdDialogEnv {
    // libsmscimd.so; the dialog counts the library as absent unless all three are set.
    int (*connect)(const char* reserved, int sock, const char* host, unsigned short port) = nullptr;
    int (*bind)(const char* reserved, int sock, const char* user, const char* password) = nullptr;
    const char* (*errorText)(int code) = nullptr;
    // Optional: ends the session politely after a successful login.
    int (*logout)(const char* reserved, int sock) = nullptr;
    // Optional: the library's progress lines (each packet sent and received) under the overlay.
    void (*setProgressCallback)(void (*fn)(void* context, const char* line),
                                void* context) = nullptr;
    // The gateway service is active (running, starting or stopping); null means never.
    bool (*gatewayActive)() = nullptr;
    // The connection names of the SMSC page's list (the name clash rule); null means the page's
    // own list (SmscPageConnectionNames).
    std::vector<std::string> (*connectionNames)() = nullptr;
};

void SetCimdDialogEnv(const CimdDialogEnv& env);

// The ConnectionDialogFn of the SMSC page: opens the dialog over owner with an in/out descriptor
// (empty to add; a leading "TEST:" acts as if OK were pressed at once). Returns 1 with the
// descriptor rewritten, 0 when cancelled, -1 at once without showing anything when the CIMD
// library is absent.
intptr_t CimdConnectionDialog(Window* owner, std::string* descriptor);

// The template and procedure (the parameter is the std::string* descriptor), for tests.
const DialogTemplate& CimdConnectionTemplate();
intptr_t CimdConnectionProc(Window* w, const Event& e);

// Control ids of the dialog's own fields (the receive, sender and routing pieces use the shared
// ids of connections/routing_group.h).
enum : int {
    IDC_CIMD_ROUTE_NAME = 1381,
    IDC_CIMD_HOST = 1382,
    IDC_CIMD_PORT = 1383,
    IDC_CIMD_USER = 1384,
    IDC_CIMD_PASSWORD = 1385,
    IDC_CIMD_SENDER_PREFIX = 1386,
    IDC_CIMD_KEEPALIVE = 1387,
};
