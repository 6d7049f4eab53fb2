// A stand-in service process (velmsms-gatewayd or velmsms-mmscd) on a test's data directory,
// started from the build tree and ended (SIGTERM) at the end of its scope.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/shm.h"
#include "tests/monitor/fixture.h"

// One stand-in service process on the test's data directory, ended at the end of the scope.
struct Service {
    pid_t pid = -1;
    std::string block;
    Service(const MonitorDir& d, bool gateway) {
        block = std::string(gateway ? "/VELM_SMSGW_ShMem" : "/VELM_MMSC_ShMem") +
                shm::InstallationSuffix(d.data);
        std::string exe =
            std::string(VELM_BIN_DIR) + (gateway ? "/velmsms-gatewayd" : "/velmsms-mmscd");
        pid = fork();
        if (pid == 0) {
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        WaitFor([&] { return Byte(0) >= 0; });
    }
    ~Service() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // A byte of its status block, -1 while there is none.
    int Byte(size_t offset) const {
        shm::Block b;
        if (!shm::Open(block, &b)) return -1;
        int v = offset < b.size ? b.bytes[offset] : -1;
        shm::Close(&b);
        return v;
    }
    static bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};
