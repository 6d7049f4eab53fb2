// The MMSC form of the test alert: the MMSC service's state and the mail files it sends.
#include "alerts/mmsc_alert.h"

#include <filesystem>
#include <fstream>

#include "config/directories.h"
#include "platform/process.h"

bool MmscServiceRunning() {
    void* lib = proc::LoadLibrary(ProgramDirectory() + "libmmscdll.so");
    if (lib == nullptr) return false;
    auto installed = reinterpret_cast<int (*)()>(proc::FindSymbol(lib, "IsMMSCServiceInstalled"));
    auto active = reinterpret_cast<int (*)()>(proc::FindSymbol(lib, "IsMMSCServiceActive"));
    bool running = installed && active && installed() != 0 && active() != 0;
    proc::FreeLibrary(lib);
    return running;
}

std::string WriteMmscAlertFile(const std::string& dir, unsigned number,
                               const std::string& recipient, const std::string& sender,
                               const MailTime& t) {
    std::string path = dir + "ALERTTEST" + std::to_string(number) + ".RFC";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Written under another name and renamed, so that the service never sends half a file.
    std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << MmscAlertFileText(recipient, sender, t, kTestAlertSubject, kTestAlertBody);
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temp, ec);
            return path;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return path;
    }
    return std::string();
}
