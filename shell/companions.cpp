// The run-time loader of the companion libraries and their entry-point tables.
#include "shell/companions.h"

#include <string>

#include "config/directories.h"
#include "platform/process.h"

namespace {

// Required entry points of the MMSC library, in the order FillMmsc reads them from entries[0] to
// entries[6]. The two optional names after them land in entries[7] and entries[8].
const char* const kMmscNames[] = {"MMSConfigAddPropertySheetPages",
                                  "MMSConfigGetNumberOfPropertySheetPages",
                                  "RemoveMMSCService",
                                  "InstallMMSCService",
                                  "StopMMSCService",
                                  "StartMMSCService",
                                  "RestartMMSCService"};
const char* const kMmscOptional[] = {"VASPOutAddUser", "VASPOutDeleteUser"};
// The SMPP names fill entries[0] to entries[5] and the optional pair fills entries[6] and
// entries[7], matching FillSmpp's indices. Moving a name here without changing the Fill function
// binds a symbol to the wrong field.
const char* const kSmppNames[] = {"SMPPSetDebugMode", "SMPPBind",    "SMPPSubmitMessage",
                                  "SMPPUnbind",       "SMPPConnect", "SMPPErrorText"};
const char* const kSmppOptional[] = {"SMPPSetProgressCallback", "SMPPSetResponseTimeout"};
const char* const kUcpNames[] = {"UCPSetDebugMode", "UCPBind", "UCPConnect", "UCPErrorText"};
const char* const kUcpOptional[] = {"UCPSetProgressCallback"};
const char* const kCimdNames[] = {"CIMDSetDebugMode", "CIMDBind", "CIMDConnect", "CIMDErrorText"};
const char* const kCimdOptional[] = {"CIMDSetProgressCallback", "CIMDLogout"};
// Eleven required SSL names and five optional ones give sixteen entries, which fits the 24 slots
// of CompanionLibrary::entries.
const char* const kSslNames[] = {"sslInitSession",
                                 "sslAcceptSession",
                                 "sslFreeSession",
                                 "sslSend",
                                 "sslRecv",
                                 "sslDataPending",
                                 "sslInitLib",
                                 "sslTermLib",
                                 "sslServerCertExists",
                                 "sslSignedCertExists",
                                 "sslGenerateCertificate"};
const char* const kSslOptional[] = {"sslSessionInfo", "sslInitSessionExplained", "sslSetTimeout",
                                    "sslInstallSignedCertificate", "sslCertificateProblem"};

// Yields an array's element count at compile time. For kMmswapRequired and kMmswapOptional it
// relies on the sizes 11 and 4 in their extern declarations, because their definitions come later
// in this file.
template <size_t N>
constexpr size_t Count(const char* const (&)[N]) {
    return N;
}

// Each descriptor starts with tried and present false, so no file is opened until LoadCompanion
// runs on it.
CompanionLibrary gMmsc{"libmmscdll.so", kMmscNames, Count(kMmscNames), kMmscOptional,
                       Count(kMmscOptional)};
CompanionLibrary gSmpp{"libsmssmpp.so", kSmppNames, Count(kSmppNames), kSmppOptional,
                       Count(kSmppOptional)};
CompanionLibrary gUcp{"libsmsucp.so", kUcpNames, Count(kUcpNames), kUcpOptional,
                      Count(kUcpOptional)};
CompanionLibrary gCimd{"libsmscimd.so", kCimdNames, Count(kCimdNames), kCimdOptional,
                       Count(kCimdOptional)};
CompanionLibrary gSsl{"libsmsssl.so", kSslNames, Count(kSslNames), kSslOptional,
                      Count(kSslOptional)};
CompanionLibrary gMmswap{"libmmswap.so", kMmswapRequired, Count(kMmswapRequired), kMmswapOptional,
                         Count(kMmswapOptional)};

// Typed call tables, filled from the matching descriptor's entries only after a successful load.
// Until then every field is a null pointer, because these are zero-initialised namespace-scope
// objects.
MmscCalls gMmscCalls;
SmppCalls gSmppCalls;
UcpCalls gUcpCalls;
CimdCalls gCimdCalls;
SslCalls gSslCalls;
// Set only by LoadCompanionLibraries, from the answers of sslInitLib and sslServerCertExists.
bool gSslAvailable = false;
bool gServerCert = false;

// F is deduced from the field, so the untyped symbol address is converted to exactly that field's
// function pointer type. A null symbol gives a null field.
template <class F>
void Bind(F& out, void* sym) {
    out = reinterpret_cast<F>(sym);
}

// The indices follow the name arrays. Entries 0 to 6 are required and never null after a
// successful load; 7 and 8 are the optional VASP entries and may be null.
void FillMmsc(void* const* e) {
    Bind(gMmscCalls.AddPropertySheetPages, e[0]);
    Bind(gMmscCalls.GetNumberOfPropertySheetPages, e[1]);
    Bind(gMmscCalls.RemoveService, e[2]);
    Bind(gMmscCalls.InstallService, e[3]);
    Bind(gMmscCalls.StopService, e[4]);
    Bind(gMmscCalls.StartService, e[5]);
    Bind(gMmscCalls.RestartService, e[6]);
    Bind(gMmscCalls.VaspOutAddUser, e[7]);
    Bind(gMmscCalls.VaspOutDeleteUser, e[8]);
}

void FillSmpp(void* const* e) {
    Bind(gSmppCalls.SetDebugMode, e[0]);
    Bind(gSmppCalls.Bind, e[1]);
    Bind(gSmppCalls.SubmitMessage, e[2]);
    Bind(gSmppCalls.Unbind, e[3]);
    Bind(gSmppCalls.Connect, e[4]);
    Bind(gSmppCalls.ErrorText, e[5]);
    Bind(gSmppCalls.SetProgressCallback, e[6]);
    Bind(gSmppCalls.SetResponseTimeout, e[7]);
}

void FillUcp(void* const* e) {
    Bind(gUcpCalls.SetDebugMode, e[0]);
    Bind(gUcpCalls.Bind, e[1]);
    Bind(gUcpCalls.Connect, e[2]);
    Bind(gUcpCalls.ErrorText, e[3]);
    Bind(gUcpCalls.SetProgressCallback, e[4]);
}

void FillCimd(void* const* e) {
    Bind(gCimdCalls.SetDebugMode, e[0]);
    Bind(gCimdCalls.Bind, e[1]);
    Bind(gCimdCalls.Connect, e[2]);
    Bind(gCimdCalls.ErrorText, e[3]);
    Bind(gCimdCalls.SetProgressCallback, e[4]);
    Bind(gCimdCalls.Logout, e[5]);
}

// Entries 0 to 10 are required; entries 11 to 15 are optional and may be null.
void FillSsl(void* const* e) {
    Bind(gSslCalls.InitSession, e[0]);
    Bind(gSslCalls.AcceptSession, e[1]);
    Bind(gSslCalls.FreeSession, e[2]);
    Bind(gSslCalls.Send, e[3]);
    Bind(gSslCalls.Recv, e[4]);
    Bind(gSslCalls.DataPending, e[5]);
    Bind(gSslCalls.InitLib, e[6]);
    Bind(gSslCalls.TermLib, e[7]);
    Bind(gSslCalls.ServerCertExists, e[8]);
    Bind(gSslCalls.SignedCertExists, e[9]);
    Bind(gSslCalls.GenerateCertificate, e[10]);
    Bind(gSslCalls.SessionInfo, e[11]);
    Bind(gSslCalls.InitSessionExplained, e[12]);
    Bind(gSslCalls.SetTimeout, e[13]);
    Bind(gSslCalls.InstallSignedCertificate, e[14]);
    Bind(gSslCalls.CertificateProblem, e[15]);
}

}  // namespace

const char* const kMmswapRequired[11] = {"WSPRasDial",
                                         "WSPRasHangUp",
                                         "WSPConnect",
                                         "WSPDisconnect",
                                         "WSPRequest",
                                         "ModemAllocate",
                                         "ModemRequested",
                                         "ModemRelease",
                                         "RasLoadListOrComboBox",
                                         "RasGetUserAndPassword",
                                         "RasGetModemName"};
const char* const kMmswapOptional[4] = {"ModemGetCIDForAPN", "ModemDriverUpdateInitStrings",
                                        "WSPRasGetErrorString", "ModemReset"};

bool LoadCompanion(CompanionLibrary& lib) {
    // Only one attempt is made per run. A second call returns the first result without touching
    // the file, even when the first attempt failed.
    if (lib.tried) return lib.present;
    lib.tried = true;
    lib.present = false;
    // A descriptor whose names would not fit the entries array is refused before anything is
    // loaded. Because tried is already true, it stays absent for the rest of the run.
    if (lib.requiredCount + lib.optionalCount > sizeof lib.entries / sizeof lib.entries[0])
        return false;
    // The library is looked for in the program directory only.
    void* h = proc::LoadLibrary(ProgramDirectory() + lib.file);
    if (!h) return false;
    for (size_t i = 0; i < lib.requiredCount; ++i) {
        lib.entries[i] = proc::FindSymbol(h, lib.required[i]);
        // One missing required name rejects the whole library. The handle is released and every
        // entry cleared, so no partial table is ever filled.
        if (!lib.entries[i]) {
            proc::FreeLibrary(h);
            for (void*& e : lib.entries) e = nullptr;
            return false;
        }
    }
    // Optional names never fail the load. A missing one leaves a null at requiredCount + i; SMPP's
    // SetResponseTimeout, for example, lands at 6 + 1 = 7.
    for (size_t i = 0; i < lib.optionalCount; ++i)
        lib.entries[lib.requiredCount + i] = proc::FindSymbol(h, lib.optional[i]);
    lib.handle = h;
    lib.present = true;
    return true;
}

void UnloadCompanion(CompanionLibrary& lib) {
    // Clearing present makes the accessors answer nullptr afterwards. tried stays true, so
    // LoadCompanion will not load the library again.
    if (lib.handle) proc::FreeLibrary(lib.handle);
    lib.handle = nullptr;
    lib.present = false;
    for (void*& e : lib.entries) e = nullptr;
}

void LoadCompanionLibraries() {
    // Each Fill runs only after a successful load. That is why the required SetDebugMode calls
    // that follow are non-null.
    if (LoadCompanion(gMmsc)) FillMmsc(gMmsc.entries);
    if (LoadCompanion(gSmpp)) {
        FillSmpp(gSmpp.entries);
        gSmppCalls.SetDebugMode(1);
    }
    if (LoadCompanion(gUcp)) {
        FillUcp(gUcp.entries);
        gUcpCalls.SetDebugMode(1);
    }
    if (LoadCompanion(gCimd)) {
        FillCimd(gCimd.entries);
        gCimdCalls.SetDebugMode(1);
    }
    // This call to SslLibrary performs the first load of the SSL library. The server certificate
    // is queried only when sslInitLib returned non-zero; otherwise both flags stay false.
    if (const SslCalls* ssl = SslLibrary()) {
        if (ssl->InitLib() != 0) {
            gSslAvailable = true;
            gServerCert = ssl->ServerCertExists() != 0;
        }
    }
}

void UnloadCompanionLibraries() {
    UnloadCompanion(gMmsc);
    UnloadCompanion(gSmpp);
}

// These four accessors never load anything. Before LoadCompanionLibraries, or after the library
// was released, they answer nullptr.
const MmscCalls* MmscLibrary() {
    return gMmsc.present ? &gMmscCalls : nullptr;
}
const SmppCalls* SmppLibrary() {
    return gSmpp.present ? &gSmppCalls : nullptr;
}
const UcpCalls* UcpLibrary() {
    return gUcp.present ? &gUcpCalls : nullptr;
}
const CimdCalls* CimdLibrary() {
    return gCimd.present ? &gCimdCalls : nullptr;
}

// The first call loads the library and fills the table, and the tried check keeps later calls from
// filling it again. After a failed first load, every call answers nullptr.
const SslCalls* SslLibrary() {
    if (!gSsl.tried && LoadCompanion(gSsl)) FillSsl(gSsl.entries);
    return gSsl.present ? &gSslCalls : nullptr;
}

bool SslAvailable() {
    return gSslAvailable;
}
bool ServerCertPresent() {
    return gServerCert;
}

// Each call goes through LoadCompanion, which loads the library only on the first call and
// afterwards returns the cached result. Callers read entries in the order of kMmswapRequired, then
// kMmswapOptional.
CompanionLibrary* MmswapLibrary() {
    return LoadCompanion(gMmswap) ? &gMmswap : nullptr;
}
