// The MMSC form of an alert mail: the MMSC's outbound mail folder and the mail files it sends.
#include "alerts/mmsc_alert.h"

#include <filesystem>
#include <fstream>

#include "config/directories.h"

std::string MmscOutDirectory() {
    return DataDirectory() + "MMSCOUT/";
}

std::string WriteMmscAlertFile(const std::string& dir, const std::string& name,
                               const std::string& text) {
    std::string path = dir + name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Written under another name and renamed, so that the service never sends half a file.
    std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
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
