// DIALOG_SMPPSERVER, "SMPP Server Configuration Options": the SMPP server's TLV use,
// character set, enquire link timeout and connections per client. It writes its keys itself
// on OK (only those whose value changed), independently of the Web page's apply.
#pragma once

#include "ui/dialog.h"

enum : int {
    IDC_SMPPSRV_TLV = 1901,
    IDC_SMPPSRV_CHARSET,
    IDC_SMPPSRV_ENQUIRE,
    IDC_SMPPSRV_MAXCONN,
};

const DialogTemplate& SmppServerTemplate();
intptr_t SmppServerProc(Window* w, const Event& e);
// Opens the dialog over owner; IDOK when its keys were written.
intptr_t SmppServerOptionsDialog(Window* owner);
