// The MMSC library's service calls and outbound MMS accounts.
#include "libs/mmscdll/mmscdll.h"

#include <string>

#include "libs/mmscdll/uihost.h"
#include "libs/smsuser/smsuser.h"
#include "platform/ini.h"
#include "service/service.h"

namespace {

// Section of MMSC.INI listing the outbound MMS accounts, one key per account with the value "Yes".
const char* const kVaspUsersSection = "VASPOut Users";

// MMSC.INI in the data directory, found through the support library like every gateway
// component finds it.
std::string MmscIni() {
    char dir[4096] = {0};
    // The zero-filled buffer keeps the string terminated if the call writes nothing; the file name
    // is appended directly, with no separator added here.
    GetProgramDataDirectory(dir);
    return std::string(dir) + "MMSC.INI";
}

}  // namespace

extern "C" {

// Each service call passes mode through unchanged and turns the service layer's bool into 1 or 0
// for C callers.
MMSCDLL_API int InstallMMSCService(int mode) {
    return ServiceInstall(kMmscService, mode) ? 1 : 0;
}
MMSCDLL_API int RemoveMMSCService(int mode) {
    return ServiceRemove(kMmscService, mode) ? 1 : 0;
}
MMSCDLL_API int StopMMSCService(int mode) {
    return ServiceStop(kMmscService, mode) ? 1 : 0;
}
MMSCDLL_API int StartMMSCService(int mode) {
    return ServiceStart(kMmscService, mode) ? 1 : 0;
}
MMSCDLL_API int RestartMMSCService(int mode) {
    return ServiceRestart(kMmscService, mode) ? 1 : 0;
}

MMSCDLL_API int IsMMSCServiceInstalled(void) {
    return ServiceInstalled(kMmscService) ? 1 : 0;
}
MMSCDLL_API int IsMMSCServiceActive(void) {
    return ServiceActive(kMmscService) ? 1 : 0;
}

MMSCDLL_API int VASPOutAddUser(const char* account) {
    // A null or empty account is refused with 0 before MMSC.INI is touched.
    if (!account || !*account) return 0;
    return ini::WriteString(MmscIni(), kVaspUsersSection, account, "Yes") ? 1 : 0;
}

// The SMSC page reaches this through its hooks to remove an Android phone's MMS route; it deletes
// only that account's key.
MMSCDLL_API int VASPOutDeleteUser(const char* account) {
    if (!account || !*account) return 0;
    return ini::DeleteKey(MmscIni(), kVaspUsersSection, account) ? 1 : 0;
}

}  // extern "C"
