// Android phones running the gateway's modem app: the "GET /init" exchange and what it tells
// (device name and id, the operator's default MMS settings), the add dialog
// DIALOG_ADDVELMSMSMODEM and the connection dialog DIALOG_VELMSMSMODEM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/dialog.h"

// ---- the /init exchange ----------------------------------------------------------------------

// The value of a header within the response's header block (which ends at the first line feed
// followed by CR LF or by another line feed): the first line that begins, at the start of the
// response or right after a line feed, with name (compared without regard to case); the value
// starts after the name and any spaces and ends at the first control character; at most
// capacity - 1 characters. Empty when absent.
std::string FindHeaderValue(std::string_view response, std::string_view name, size_t capacity);

// What a phone said to "GET /init".
struct AndroidInit {
    bool answered = false;  // connected and read a response (its header block)
    std::string failure;    // why not: "not found on the network", "no answer within 10 s", ...
    std::string deviceName, deviceId, mmsUrl, mmsProxy;  // at most 149 characters each
};

// Connects to "velmsmsmodem_" + device text, sends the request and reads the header block,
// each step bounded in time (see SetAndroidQueryTimeout).
AndroidInit QueryAndroidModem(const std::string& deviceText);
// The bound of a whole exchange in milliseconds (default 10000); for tests.
void SetAndroidQueryTimeout(int milliseconds);

// True when the phone answered with a non-empty device name and device id; otherwise *why
// (may be null) says what went wrong, for the administrator.
bool ProbeAndroidModem(const std::string& deviceText, std::string* why = nullptr);

// The connection name of a phone, "VelmSMSModem - " + device text.
std::string AndroidConnectionName(std::string_view deviceText);
// The device text of a connection name (the name after "VelmSMSModem - "), empty when the
// name is not an Android phone's.
std::string AndroidDeviceText(std::string_view connectionName);
// The device part used for the phone's VASP entry and route: the device text cut at its
// first ":".
std::string AndroidDevicePart(std::string_view deviceText);

extern "C" {
// The phone's default MMS settings, for other gateway components: 1 when the phone reported a
// default MMS URL, else 0. Both outputs (150 bytes each) are cleared first; the proxy is filled
// only when a URL was found.
__attribute__((visibility("default"))) int VelmsmsModemHasDefaultSettings(const char* deviceText,
                                                                          char* mmsUrl,
                                                                          char* mmsProxy);
}

// ---- the dialogs -----------------------------------------------------------------------------

// What the dialogs need from outside the modem layer (the shell fills it; null entries skip
// their step).
struct AndroidDialogEnv {
    int (*vaspOutAddUser)(const char* account) = nullptr;
    int (*vaspOutDeleteUser)(const char* account) = nullptr;
    void (*deleteDirectoryTree)(const std::string& dir) = nullptr;
    // The operator lookup: fills the five values, true when the user chose an operator.
    bool (*chooseOperatorSettings)(Window* owner, std::string* apn, std::string* login,
                                   std::string* password, std::string* proxy,
                                   std::string* url) = nullptr;
    // The reduced MMS settings dialog of a phone's connection.
    void (*mmsReceiveSettings)(Window* owner, const std::string& connectionName) = nullptr;
};
void SetAndroidDialogEnv(const AndroidDialogEnv& env);
const AndroidDialogEnv& GetAndroidDialogEnv();

// "Add Android Modem": returns 1 with the descriptor "VelmSMSModem - " + text + TAB +
// "RouteName=" + the text cut at its first ":", else 0 (descriptor empty).
intptr_t AddAndroidModemDialog(Window* owner, std::string* descriptor);
const DialogTemplate& AddAndroidModemTemplate();
intptr_t AddAndroidModemProc(Window* w, const Event& e);

// "Android Modem Connection": the descriptor contract of the connection dialogs; the VASP
// entry, the MMSC account and the MMS route are written at once on OK.
intptr_t AndroidModemDialog(Window* owner, std::string* descriptor);
const DialogTemplate& AndroidModemTemplate();
intptr_t AndroidModemProc(Window* w, const Event& e);

enum : int {
    IDC_ADDANDROID_LIST = 1321,
    IDC_ADDANDROID_EDIT = 1322,
    IDC_ADDANDROID_TEST = 1323,
    IDC_ANDROID_ROUTE_NAME = 1331,
    IDC_ANDROID_PHONE = 1332,
    IDC_ANDROID_SEND_MMS = 1333,
    IDC_ANDROID_DEFAULTS = 1334,
    IDC_ANDROID_LOOKUP = 1335,
    IDC_ANDROID_URL_LABEL = 1336,
    IDC_ANDROID_URL = 1337,
    IDC_ANDROID_PROXY_LABEL = 1338,
    IDC_ANDROID_PROXY = 1339,
    IDC_ANDROID_MMS_RECEIVE_SETTINGS = 1340,
};
// The add dialog's timer: the list is refreshed from the discovered devices every 2 s.
constexpr int kAddAndroidTimer = 1;
constexpr unsigned kAddAndroidRefreshMs = 2000;
