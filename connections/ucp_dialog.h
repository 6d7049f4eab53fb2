// The "UCP/EMI Connection" dialog (DIALOG_UCP): server, port, login, optional local port,
// keep-alive, receive port, receive options and routing of one UCP/EMI connection, edited
// through a connection descriptor. On OK it logs in to the message centre (operation 60) before
// it hands the descriptor back; the wait overlay shows each frame.
//
// The UCP library is loaded by the shell at run time, and this library must not depend on the
// shell, so the shell hands its calls over in UcpDialogEnv:
//
//   UcpDialogEnv env;
//   if (const UcpCalls* u = UcpLibrary()) {
//       env.connect = u->Connect; env.bind = u->Bind; env.errorText = u->ErrorText;
//       env.setProgressCallback = u->SetProgressCallback;   // optional entry point
//   }
//   env.gatewayActive = [] { return IsGatewayInstalled() && IsGatewayActive(); };
//   SetUcpDialogEnv(env);
//   hooks.ucp = UcpConnectionDialog;            // SmscPageHooks
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

struct UcpDialogEnv {
    // libsmsucp.so; the dialog counts the library as absent unless all three are set.
    int (*connect)(int sock, int reserved, const char* host, unsigned short port) = nullptr;
    int (*bind)(int sock, int reserved, const char* user, const char* password) = nullptr;
    const char* (*errorText)(int code) = nullptr;
    // Optional: the library's progress lines (each frame sent and received) under the overlay.
    void (*setProgressCallback)(void (*fn)(void* context, const char* line),
                                void* context) = nullptr;
    // The gateway service is active (running, starting or stopping); null means never.
    bool (*gatewayActive)() = nullptr;
    // The connection names of the SMSC page's list (the name clash rule); null means the page's
    // own list (SmscPageConnectionNames).
    std::vector<std::string> (*connectionNames)() = nullptr;
};

void SetUcpDialogEnv(const UcpDialogEnv& env);

// The ConnectionDialogFn of the SMSC page: opens the dialog over owner with an in/out descriptor
// (empty to add; a leading "TEST:" acts as if OK were pressed at once). Returns 1 with the
// descriptor rewritten, 0 when cancelled, -1 at once without showing anything when the UCP
// library is absent.
intptr_t UcpConnectionDialog(Window* owner, std::string* descriptor);

// The template and procedure (the parameter is the std::string* descriptor), for tests.
const DialogTemplate& UcpConnectionTemplate();
intptr_t UcpConnectionProc(Window* w, const Event& e);

// Control ids of the dialog's own fields (the receive, sender and routing pieces use the shared
// ids of connections/routing_group.h).
enum : int {
    IDC_UCP_ROUTE_NAME = 1371,
    IDC_UCP_HOST = 1372,
    IDC_UCP_PORT = 1373,
    IDC_UCP_USER = 1374,
    IDC_UCP_PASSWORD = 1375,
    IDC_UCP_LOCAL_PORT = 1376,
    IDC_UCP_KEEPALIVE = 1377,
    IDC_UCP_RECEIVE_PORT_LABEL = 1378,
    IDC_UCP_RECEIVE_PORT = 1379,
};
