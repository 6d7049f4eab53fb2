// The SMPP dialog's environment filled with the real SMPP and SSL libraries, as the shell fills
// it from the libraries it loads at run time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connections/smpp_dialog.h"
#include "libs/smssmpp/smssmpp.h"
#include "libs/smsssl/smsssl.h"
#include "ui/testhost.h"

struct ServiceState {
    bool active = false;
    std::vector<std::string> names;  // the SMSC page's list for the name clash rule
};
inline ServiceState g_service;

inline bool ServiceActive() {
    return g_service.active;
}
inline std::vector<std::string> PageNames() {
    return g_service.names;
}

inline SmppDialogEnv RealEnv(bool ssl = true) {
    SmppDialogEnv env;
    env.connect = SMPPConnect;
    env.bind = SMPPBind;
    env.unbind = SMPPUnbind;
    env.errorText = SMPPErrorText;
    env.setProgressCallback = SMPPSetProgressCallback;
    env.sslAvailable = ssl && sslInitLib() != 0;
    env.sslInitSession = sslInitSession;
    env.sslFreeSession = sslFreeSession;
    env.sslSessionInfo = sslSessionInfo;
    env.gatewayActive = ServiceActive;
    env.connectionNames = PageNames;
    return env;
}

// Opens DIALOG_SMPP through the SMSC page's entry point with a script for it.
inline intptr_t RunSmpp(TestHost& host, std::string* d, std::function<void(Window*)> script) {
    host.OnOpen("DIALOG_SMPP", std::move(script));
    return SmppConnectionDialog(nullptr, d);
}

// Host, port and login of a new connection.
inline void FillNew(TestHost& host, Window* w, const std::string& h, const std::string& port,
                    const char* password = "secret") {
    host.Type(w, IDC_SMPP_HOST, h);
    host.Type(w, IDC_SMPP_PORT, port);
    host.Type(w, IDC_SMPP_USER, "smppclient");
    host.Type(w, IDC_SMPP_PASSWORD, password);
}

// Each test starts with the real libraries, the service stopped and an empty page list.
class SmppDialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_service = ServiceState();
        SetSmppDialogEnv(RealEnv());
    }
};
