// A scratch gateway data directory with a lock directory of its own, for the modem tests: the
// lock files a test's ports get stay inside it, and the test can check that none is left.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "modem/modem.h"
#include "platform/serial.h"
#include "tests/connections/fixture.h"

struct ModemDir : GatewayDir {
    std::string lockDir;  // ends in '/'
    explicit ModemDir(const std::string& smsgwText = "") : GatewayDir(smsgwText) {
        lockDir = path + "lock/";
        mkdir(lockDir.c_str(), 01777);
        chmod(lockDir.c_str(), 01777);
        setenv("VELMSMS_LOCK_DIR", lockDir.c_str(), 1);
        mkdir((path + "COM").c_str(), 0755);
        mkdir((path + "MODEMS").c_str(), 0755);
        ReloadModemOptions();
    }
    ~ModemDir() { unsetenv("VELMSMS_LOCK_DIR"); }
    std::string Com(int n) const { return path + "COM/COM" + std::to_string(n); }
    // The lock files present now.
    std::vector<std::string> Locks() const { return serial::ListDirectory(lockDir); }
};

// The port is free again: it opens (lock and exclusive mode taken) and closes.
inline bool OpensAgain(const std::string& path) {
    serial::Port port;
    serial::OpenFailure why;
    if (!serial::Open(path, &port, &why)) return false;
    serial::Close(&port);
    return true;
}
