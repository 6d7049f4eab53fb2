// The "SMPP Connection" dialog (DIALOG_SMPP): server, port, SMPP version, login, optional
// SSL/TLS, receive options and routing of one SMPP connection, edited through a connection
// descriptor. On OK it logs in to the server (sending and receiving sides, as the advanced
// options ask) before it hands the descriptor back; the wait overlay shows each step.
//
// The SMPP and SSL libraries are loaded by the shell at run time, and this library must not
// depend on the shell, so the shell hands their calls over in SmppDialogEnv:
//
//   SmppDialogEnv env;
//   if (const SmppCalls* s = SmppLibrary()) {
//       env.connect = s->Connect; env.bind = s->Bind; env.unbind = s->Unbind;
//       env.errorText = s->ErrorText;
//   }
//   if (const SslCalls* t = SslLibrary()) {
//       env.sslInitSession = t->InitSession; env.sslFreeSession = t->FreeSession;
//   }
//   env.sslAvailable = SslAvailable();
//   env.gatewayActive = [] { return IsGatewayInstalled() && IsGatewayActive(); };
//   SetSmppDialogEnv(env);
//   hooks.smpp = SmppConnectionDialog;          // SmscPageHooks
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

struct SmppDialogEnv {
    // libsmssmpp.so; the dialog counts the library as absent unless all four are set.
    int (*connect)(int sock, int reserved, const char* host, unsigned short port) = nullptr;
    int (*bind)(int sock, void* ssl, int reserved, int version, int bindType, const char* systemId,
                const char* password, const char* systemType) = nullptr;
    int (*unbind)(int sock, void* ssl, int reserved, int version) = nullptr;
    const char* (*errorText)(int code) = nullptr;
    // Optional: the library's progress lines (each PDU sent and received) under the wait overlay.
    void (*setProgressCallback)(void (*fn)(void* context, const char* line),
                                void* context) = nullptr;

    // libsmsssl.so: SSL/TLS counts as available only with the flag and both calls.
    bool sslAvailable = false;
    void* (*sslInitSession)(int sock, char* reason) = nullptr;
    void (*sslFreeSession)(void* session) = nullptr;
    // Optional: one line describing a session ("TLSv1.3, ..., certificate ... verified").
    int (*sslSessionInfo)(void* session, char* buffer, int size) = nullptr;

    // The gateway service is active (running, starting or stopping); null means never.
    bool (*gatewayActive)() = nullptr;
    // The connection names of the SMSC page's list (the name clash rule); null means the page's
    // own list (SmscPageConnectionNames).
    std::vector<std::string> (*connectionNames)() = nullptr;
};

void SetSmppDialogEnv(const SmppDialogEnv& env);
const SmppDialogEnv& GetSmppDialogEnv();

// The ConnectionDialogFn of the SMSC page: opens the dialog over owner with an in/out descriptor
// (empty to add; a leading "TEST:" acts as if OK were pressed at once). Returns 1 with the
// descriptor rewritten, 0 when cancelled (descriptor unchanged), -1 at once without showing
// anything when the SMPP library is absent.
intptr_t SmppConnectionDialog(Window* owner, std::string* descriptor);

// The template and procedure (the parameter is the std::string* descriptor), for tests.
const DialogTemplate& SmppConnectionTemplate();
intptr_t SmppConnectionProc(Window* w, const Event& e);

// Control ids of the dialog's own fields (the receive, sender and routing pieces use the shared
// ids of connections/routing_group.h).
enum : int {
    IDC_SMPP_ROUTE_NAME = 1301,
    IDC_SMPP_HOST = 1302,
    IDC_SMPP_PORT = 1303,
    IDC_SMPP_SSL = 1304,
    IDC_SMPP_V33 = 1305,
    IDC_SMPP_V34 = 1306,
    IDC_SMPP_USER = 1307,
    IDC_SMPP_PASSWORD = 1308,
    IDC_SMPP_ADDRESS_RANGE = 1309,
    IDC_SMPP_SYSTEM_TYPE = 1310,
    IDC_SMPP_ADVANCED = 1311,
};
