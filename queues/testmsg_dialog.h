// DIALOG_TESTMSG, "Send Test Message": queues one test SMS (and, where the connection has an
// MMS route, one test MMS) through a connection, wakes the service, and follows the message
// through the queue file, the connection's status file, the retry details the gateway adds
// and the daily log until it is sent or failed.
//
//   TestMessageDialog(owner, "SMPP - smsc.example:2775");
//
// The services, the account editor and the clock come through TestMessageEnv; every member
// left null uses the program's own (the service layer, the support library, the users page's
// account editor), so the shell needs no setup and a test replaces only what it drives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/smsuser/accounts.h"
#include "queues/testmsg_routes.h"
#include "ui/dialog.h"

enum : int {
    IDC_TESTMSG_PHONE = 2301,
    IDC_TESTMSG_SEND_SMS,
    IDC_TESTMSG_SEND_MMS,
    IDC_TESTMSG_SMS_STATUS,
    IDC_TESTMSG_SMS_DETAIL,
    IDC_TESTMSG_MMS_STATUS,
    IDC_TESTMSG_MMS_DETAIL,
    IDC_TESTMSG_WITHDRAW,  // "Cancel": withdraws the pending test
    IDC_TESTMSG_WEB,       // "Test Using Web Interface"
};

struct TestMessageEnv {
    bool (*gatewayInstalled)() = nullptr;
    bool (*gatewayActive)() = nullptr;
    bool (*mmscInstalled)() = nullptr;
    bool (*mmscActive)() = nullptr;
    bool (*installAllServices)(int mode) = nullptr;
    // SetEventForInterface of the support library.
    int (*setEvent)(const char* interfaceName, const char* name) = nullptr;
    // Milliseconds of a running clock; its low 16 bits number the test message.
    uint64_t (*tickCount)() = nullptr;
    bool (*findConnection)(std::string_view name) = nullptr;
    VaspRouteSettings (*readVasp)(const std::string& route) = nullptr;
    // The template a test MMS copies; empty: "MMSTEST.MMS" in the program directory.
    std::string mmsTemplate;
    // The account editor over an empty record; 1 when confirmed.
    intptr_t (*editAccount)(Window* owner, UserAccountRecord* record, int storeHandle) = nullptr;
};
void SetTestMessageEnv(const TestMessageEnv& env);

// Opens the dialog for a connection (or "MMSCROUTE - route"); 1 for OK, 0 otherwise.
intptr_t TestMessageDialog(Window* owner, const std::string& connectionName);
// The same with the signature the SMSC page's hook takes.
void TestMessageHook(Window* owner, const std::string& connectionName);

const DialogTemplate& TestMessageTemplate();
// The procedure; its UI_INIT parameter is a const std::string* connection name.
intptr_t TestMessageProc(Window* w, const Event& e);

// The tests still followed, kept for the program's run (they outlive the dialog).
struct PendingTests {
    bool sms = false;
    uint16_t smsNumber = 0;
    bool mms = false;
    uint16_t mmsNumber = 0;
};
PendingTests& PendingTestMessages();

// "+" then digits only, at least one.
bool IsValidTestPhoneNumber(std::string_view number);

// The request file of an SMS test ("TEST%04X.REQ" in the outbound queue directory).
std::string TestSmsRequestPath(uint16_t number);
// The message id "TEST%04X".
std::string TestMessageId(uint16_t number);

extern "C" {
// The dialog procedure for other components of the gateway, in the window system's C form:
// they show DIALOG_TESTMSG with a connection name (const char*) as the dialog's parameter.
intptr_t TestMessageDlgProc(struct Window* w, const VelmEvent* e);
}
