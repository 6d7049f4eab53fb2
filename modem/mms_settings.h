// "MMS Settings" of a connection that receives MMS: the MMS server URL, the GPRS network
// connection with its proxy, modem, APN and login, where received MMS go, and the GPRS
// connection test. DIALOG_MMSSETTINGS is the full form (modems, SMPP, UCP, CIMD2);
// DIALOG_VELMSMSMODEM_MMSSETTINGS the reduced one of an Android phone (routing only). Unlike the
// connection dialogs it writes its keys into the connection's section itself, on OK, and only
// the keys whose value changed since it opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/mmswap/mmswap.h"
#include "ui/dialog.h"

// libmmswap.so's calls (null when the library is absent or lacks an optional one) and the
// other outside help the dialog uses.
struct MmsSettingsEnv {
    bool mmswapPresent = false;
    decltype(&RasLoadListOrComboBox) rasLoadList = nullptr;
    decltype(&RasGetUserAndPassword) rasGetUserAndPassword = nullptr;
    decltype(&RasGetModemName) rasGetModemName = nullptr;
    decltype(&ModemAllocate) modemAllocate = nullptr;
    decltype(&ModemRelease) modemRelease = nullptr;
    decltype(&ModemGetCIDForAPN) modemGetCidForApn = nullptr;                           // optional
    int (*modemDriverUpdateInitStrings)(const char* modem, const char* apn) = nullptr;  // optional
    decltype(&WSPRasDial) rasDial = nullptr;
    decltype(&WSPRasHangUp) rasHangUp = nullptr;
    decltype(&WSPRasGetErrorString) rasGetErrorString = nullptr;  // optional
    decltype(&WSPRasSetCheckUrl) rasSetCheckUrl = nullptr;        // optional
    // The operator database: whether it exists, and the chooser dialog.
    bool (*operatorListAvailable)() = nullptr;
    bool (*chooseOperatorSettings)(Window* owner, std::string* apn, std::string* login,
                                   std::string* password, std::string* proxy,
                                   std::string* url) = nullptr;
    // Restarts the machine after a modem driver update (false when it could not).
    bool (*rebootSystem)() = nullptr;
};
void SetMmsSettingsEnv(const MmsSettingsEnv& env);
const MmsSettingsEnv& GetMmsSettingsEnv();

// Opens the full form for a connection (nothing for an empty name); 1 after OK, else 0.
intptr_t MmsSettingsDialog(Window* owner, const std::string& connectionName);
// The reduced form of an Android phone's connection.
intptr_t AndroidMmsSettingsDialog(Window* owner, const std::string& connectionName);
// The two as the routing group's and the Android dialog's "MMS Settings" buttons take them.
void OpenMmsSettings(Window* owner, const std::string& connectionName);
void OpenAndroidMmsSettings(Window* owner, const std::string& connectionName);

const DialogTemplate& MmsSettingsTemplate();
const DialogTemplate& AndroidMmsSettingsTemplate();
intptr_t MmsSettingsProc(Window* w, const Event& e);  // param: the connection name (std::string*)

// The operator lookup over the support library's operator database (DIALOG_OPERATORS): true
// with the five values when the user chose an operator; a database that cannot be read is
// reported. OperatorSettingsAvailable: the database exists (else the lookup buttons are hidden).
bool ChooseOperatorSettings(Window* owner, std::string* apn, std::string* login,
                            std::string* password, std::string* proxy, std::string* url);
bool OperatorSettingsAvailable();
const DialogTemplate& OperatorSettingsTemplate();
enum : int { IDC_OPS_COUNTRY = 1601, IDC_OPS_OPERATOR = 1602, IDC_OPS_DETAILS = 1603 };

// The console's hooks: the routing group's "MMS Settings", the Android dialog's MMS receive
// settings and operator lookup, the restart (root only, through systemctl), and libmmswap.so
// loaded on first need through the loader (the present library's handle, or null).
void HookMmsDialogs(void* (*mmswapLoader)());
// Looks libmmswap.so's calls up (once per run, through the loader given above).
void LoadMmswapCalls();

// ---- value rules (pure) ----------------------------------------------------------------------

// The proxy as stored: trailing spaces removed; a text of digits and at most three dots whose
// parts are 0..255 (missing parts 0) becomes four numbers without leading zeros
// ("010.000.000.001" -> "10.0.0.1", "10.1" -> "10.1.0.0"); anything else unchanged.
std::string CanonicalProxyAddress(std::string_view text);
// The text without a leading "http://" (any case).
std::string WithoutHttpScheme(std::string_view text);

// The routing of received MMS.
enum class MmsRoute { kInbox, kMm7, kEmail, kLocalUser };
// Which choice a stored MMSRouting value selects, given the MM7 connections and the local users
// offered; *field gets the choice's field text (connection, address or account).
MmsRoute ParseMmsRouting(std::string_view value, const std::vector<std::string>& mm7,
                         const std::vector<std::string>& localUsers, std::string* field);
// The MMSRouting value a choice writes (empty removes the key).
std::string MmsRoutingValue(MmsRoute route, std::string_view field);

enum : int {
    IDC_MMS_URL = 1501,
    IDC_MMS_USEDIAL = 1502,
    IDC_MMS_NETCONN_LABEL = 1503,
    IDC_MMS_NETCONN = 1504,
    IDC_MMS_PROXY_LABEL = 1505,
    IDC_MMS_PROXY = 1506,
    IDC_MMS_MODEM_NOTE = 1507,
    IDC_MMS_MODEM_LABEL = 1508,
    IDC_MMS_MODEM = 1509,
    IDC_MMS_APN_LABEL = 1510,
    IDC_MMS_APN = 1511,
    IDC_MMS_LOGIN_LABEL = 1512,
    IDC_MMS_LOGIN = 1513,
    IDC_MMS_PASSWORD_LABEL = 1514,
    IDC_MMS_PASSWORD = 1515,
    IDC_MMS_LOOKUP = 1516,
    IDC_MMS_TEST = 1517,
    IDC_MMS_ROUTE_INBOX = 1520,
    IDC_MMS_ROUTE_MM7 = 1521,
    IDC_MMS_MM7 = 1522,
    IDC_MMS_ROUTE_EMAIL = 1523,
    IDC_MMS_EMAIL = 1524,
    IDC_MMS_ROUTE_LOCAL = 1525,
    IDC_MMS_LOCAL = 1526,
};
