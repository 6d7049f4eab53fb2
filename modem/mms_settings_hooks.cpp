// How the console connects the MMS settings dialogs: libmmswap.so's calls looked up when a
// dialog first needs them, the operator database, the machine restart after a modem driver
// update, and the "MMS Settings" buttons of the connection dialogs.
#include <string>

#include "connections/routing_group.h"
#include "modem/android.h"
#include "modem/mms_settings.h"
#include "platform/process.h"

namespace {

void* (*g_loader)() = nullptr;
bool g_tried = false;

template <class F>
void Find(void* lib, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(proc::FindSymbol(lib, name));
}

// The restart after a modem driver update: only root restarts the machine, and only through
// the system's own command (never from a test, which does not run as the answering root user
// with the question answered Yes).
bool RebootSystem() {
    if (!proc::IsRoot()) return false;
    std::string out;
    return proc::RunCapture({"systemctl", "reboot"}, &out, 30000) == 0;
}

}  // namespace

// Looks the calls up once per run; the required ones decide whether the library is present.
void LoadMmswapCalls() {
    if (g_tried || !g_loader) return;
    g_tried = true;
    void* lib = g_loader();
    if (!lib) return;
    MmsSettingsEnv env = GetMmsSettingsEnv();
    Find(lib, "RasLoadListOrComboBox", &env.rasLoadList);
    Find(lib, "RasGetUserAndPassword", &env.rasGetUserAndPassword);
    Find(lib, "RasGetModemName", &env.rasGetModemName);
    Find(lib, "ModemAllocate", &env.modemAllocate);
    Find(lib, "ModemRelease", &env.modemRelease);
    Find(lib, "ModemGetCIDForAPN", &env.modemGetCidForApn);
    Find(lib, "ModemDriverUpdateInitStrings", &env.modemDriverUpdateInitStrings);
    Find(lib, "WSPRasDial", &env.rasDial);
    Find(lib, "WSPRasHangUp", &env.rasHangUp);
    Find(lib, "WSPRasGetErrorString", &env.rasGetErrorString);
    Find(lib, "WSPRasSetCheckUrl", &env.rasSetCheckUrl);
    env.mmswapPresent = env.rasLoadList && env.rasGetUserAndPassword && env.rasGetModemName &&
                        env.modemAllocate && env.modemRelease && env.rasDial && env.rasHangUp;
    SetMmsSettingsEnv(env);
}

void HookMmsDialogs(void* (*mmswapLoader)()) {
    g_loader = mmswapLoader;
    g_tried = false;
    MmsSettingsEnv env;
    env.operatorListAvailable = OperatorSettingsAvailable;
    env.chooseOperatorSettings = ChooseOperatorSettings;
    env.rebootSystem = RebootSystem;
    SetMmsSettingsEnv(env);
    SetMmsSettingsDialog(OpenMmsSettings);
    AndroidDialogEnv android = GetAndroidDialogEnv();
    android.mmsReceiveSettings = OpenAndroidMmsSettings;
    android.chooseOperatorSettings = OperatorSettingsAvailable() ? ChooseOperatorSettings : nullptr;
    SetAndroidDialogEnv(android);
}
