// The "SMPP Advanced Configuration Options" dialog (DIALOG_SMPPADV): encodings, optional SMPP
// parameters, TON/NPI overrides, keep-alive, session counts, windowing and the message centre's
// character set of one SMPP connection. It is opened only by the SMPP dialog, with that dialog's
// advanced settings text (a connection descriptor), and never writes SMSGW.INI itself.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog.h"

// Opens the dialog over owner with an in/out descriptor. Returns 1 with the descriptor rewritten
// as the connection name followed by every advanced value that differs (any letter case) from
// the one stored for that name, or 0 when cancelled (the descriptor is then unchanged).
intptr_t SmppAdvancedDialog(Window* owner, std::string* descriptor);

// The SMSC character set list: item, SMSCCharset and SMSCCharsetDefault written. The SMPP
// server's options offer its first five items.
struct SmppCharset {
    const char* item;
    const char* charset;
    const char* isDefault;
};
constexpr int kSmppCharsetCount = 7;
extern const SmppCharset kSmppCharsets[kSmppCharsetCount];
// The item of the stored values among the first count items; 0 ("Default") when none is.
int SmppCharsetIndex(const std::string& charset, const std::string& isDefault,
                     int count = kSmppCharsetCount);

// The template and procedure (the parameter is the std::string* descriptor), for tests.
const DialogTemplate& SmppAdvancedTemplate();
intptr_t SmppAdvancedProc(Window* w, const Event& e);

enum : int {
    IDC_ADV_WDP = 1341,
    IDC_ADV_TLV = 1342,
    IDC_ADV_DATASM = 1343,
    IDC_ADV_REROUTE = 1344,
    IDC_ADV_EMS = 1345,
    IDC_ADV_EMS_LABEL = 1346,
    IDC_ADV_EMS_TYPE = 1347,
    IDC_ADV_TRANSCEIVER = 1348,
    IDC_ADV_GSMPACK = 1349,
    IDC_ADV_LONG_PACKED = 1350,  // inverted LongSMSAlt
    IDC_ADV_SOURCE_TON = 1351,
    IDC_ADV_SOURCE_NPI = 1352,
    IDC_ADV_DEST_TON = 1353,
    IDC_ADV_DEST_NPI = 1354,
    IDC_ADV_BIND_TON = 1355,
    IDC_ADV_BIND_NPI = 1356,
    IDC_ADV_KEEPALIVE = 1357,
    IDC_ADV_TX_LABEL = 1358,
    IDC_ADV_TX_COUNT = 1359,
    IDC_ADV_RX_LABEL = 1360,
    IDC_ADV_RX_COUNT = 1361,
    IDC_ADV_CHARSET = 1362,
    IDC_ADV_ASYNC = 1363,
    IDC_ADV_WINDOW_LABEL = 1364,
    IDC_ADV_WINDOW = 1365,
};
