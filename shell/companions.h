// The companion libraries: looked up at run time from the program directory, once per run and
// all or nothing. A library whose file is missing, cannot be loaded or lacks one required entry
// point is released and counts as absent for the rest of the run; the features that need it
// disappear (pages, connection types, MMSC actions, SSL/TLS). Accessors answer nullptr then.
//
// Start-up loads, in order: libmmscdll.so, libsmssmpp.so, libsmsucp.so, libsmscimd.so (each
// protocol library gets its set-debug-mode call with 1), then libsmsssl.so through its first-use
// loader with sslInitLib and sslServerCertExists. libmmswap.so is loaded on first need.
#pragma once

#include <cstddef>

#include "libs/smssmpp/smssmpp.h"
#include "libs/smsssl/smsssl.h"
#include "ui/sheet_c.h"

// One run-time library and its entry points (required ones first, then optional ones).
struct CompanionLibrary {
    const char* file;             // "libsmssmpp.so"
    const char* const* required;  // all must be found
    size_t requiredCount;
    const char* const* optional;  // used only when found
    size_t optionalCount;
    // Filled by LoadCompanion:
    bool tried = false;
    bool present = false;
    void* handle = nullptr;
    void* entries[24] = {};  // required entry points, then optional ones (null when missing)
};

// The one attempt of the loading rule: returns the earlier result when already tried.
bool LoadCompanion(CompanionLibrary& lib);
// Releases the library (the exit sequence); it then counts as absent.
void UnloadCompanion(CompanionLibrary& lib);

struct MmscCalls {
    MMSConfigAddPropertySheetPagesFn AddPropertySheetPages;
    MMSConfigGetNumberOfPropertySheetPagesFn GetNumberOfPropertySheetPages;
    int (*RemoveService)(int mode);
    int (*InstallService)(int mode);
    int (*StopService)(int mode);
    int (*StartService)(int mode);
    int (*RestartService)(int mode);
    // Optional: the outbound MMS route accounts (null when the library lacks them).
    int (*VaspOutAddUser)(const char* account);
    int (*VaspOutDeleteUser)(const char* account);
};

struct SmppCalls {
    decltype(&SMPPSetDebugMode) SetDebugMode;
    decltype(&SMPPBind) Bind;
    decltype(&SMPPSubmitMessage) SubmitMessage;
    decltype(&SMPPUnbind) Unbind;
    decltype(&SMPPConnect) Connect;
    decltype(&SMPPErrorText) ErrorText;
    // Optional (null when missing): progress lines and the response timeout.
    decltype(&SMPPSetProgressCallback) SetProgressCallback;
    decltype(&SMPPSetResponseTimeout) SetResponseTimeout;
};

struct UcpCalls {
    void (*SetDebugMode)(int mode);
    int (*Bind)(int sock, int reserved, const char* user, const char* password);
    int (*Connect)(int sock, int reserved, const char* host, unsigned short port);
    const char* (*ErrorText)(int code);
    // Optional (null when missing): progress lines.
    void (*SetProgressCallback)(void (*fn)(void* context, const char* line), void* context);
};

struct CimdCalls {
    void (*SetDebugMode)(int mode);
    int (*Bind)(const char* empty, int sock, const char* user, const char* password);
    int (*Connect)(const char* empty, int sock, const char* host, unsigned short port);
    const char* (*ErrorText)(int code);
    // Optional (null when missing): progress lines, and the logout after a test's login.
    void (*SetProgressCallback)(void (*fn)(void* context, const char* line), void* context);
    int (*Logout)(const char* empty, int sock);
};

struct SslCalls {
    decltype(&sslInitSession) InitSession;
    decltype(&sslAcceptSession) AcceptSession;
    decltype(&sslFreeSession) FreeSession;
    decltype(&sslSend) Send;
    decltype(&sslRecv) Recv;
    decltype(&sslDataPending) DataPending;
    decltype(&sslInitLib) InitLib;
    decltype(&sslTermLib) TermLib;
    decltype(&sslServerCertExists) ServerCertExists;
    decltype(&sslSignedCertExists) SignedCertExists;
    decltype(&sslGenerateCertificate) GenerateCertificate;
    decltype(&sslSessionInfo) SessionInfo;                            // optional
    decltype(&sslInitSessionExplained) InitSessionExplained;          // optional
    decltype(&sslSetTimeout) SetTimeout;                              // optional
    decltype(&sslInstallSignedCertificate) InstallSignedCertificate;  // optional
    decltype(&sslCertificateProblem) CertificateProblem;              // optional
};

// Start-up step: the MMSC library and the three protocol libraries, then the SSL library with
// sslInitLib / sslServerCertExists (setting the two SSL flags).
void LoadCompanionLibraries();
// Exit: releases the MMSC and SMPP libraries.
void UnloadCompanionLibraries();

const MmscCalls* MmscLibrary();
const SmppCalls* SmppLibrary();
const UcpCalls* UcpLibrary();
const CimdCalls* CimdLibrary();
const SslCalls* SslLibrary();  // first-use loader
bool SslAvailable();           // sslInitLib returned non-zero
bool ServerCertPresent();      // and sslServerCertExists returned non-zero

// libmmswap.so, loaded on first need (the MMS settings dialog): its entries in the order of the
// names below, optional ones null when missing. nullptr when absent.
extern const char* const kMmswapRequired[11];  // WSPRasDial ... RasGetModemName
extern const char* const kMmswapOptional[4];   // ModemGetCIDForAPN ... ModemReset
CompanionLibrary* MmswapLibrary();
