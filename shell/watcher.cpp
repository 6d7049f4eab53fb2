// The watcher thread: every 500 ms it looks at [SMSGW] ConfigurationUpdateTriggerRestart and,
// when another process wrote a later value, replaces this program with a fresh copy of itself;
// it also keeps the outbound queue size current (every 3 s with CacheQSize, else 10 s).
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "config/settings.h"
#include "libs/smsuser/smsuser.h"
#include "platform/process.h"
#include "queues/listings.h"
#include "service/service.h"
#include "shell/shell.h"
#include "ui/webhost.h"

namespace {

std::atomic<bool> gStopRequest{false};
std::atomic<bool> gFinished{true};
std::atomic<uint32_t> gQueueSize{0};
std::atomic<RelaunchFn> gRelaunch{RelaunchSelf};

std::string ReadTrigger() {
    char buf[50] = {0};
    SMSIniGetProfileString("SMSGW", "ConfigurationUpdateTriggerRestart", "", buf, sizeof buf);
    return buf;
}

// Text comparison without regard to case: a > b.
bool LaterThan(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca > cb;
    }
    return a.size() > b.size();
}

void WatcherMain() {
    SetRestartTriggerBaseline(ReadTrigger());
    auto interval = std::chrono::seconds(IsYes(ReadSetting("SMSGW", "CacheQSize")) ? 3 : 10);
    bool counted = false;
    auto lastCount = std::chrono::steady_clock::now();
    while (!gStopRequest.load()) {
        std::string trigger = ReadTrigger();
        if (LaterThan(trigger, RestartTriggerBaseline())) {
            gRelaunch.load()();
            // Back here only when no fresh copy could be started: this one goes on rather than
            // leave the administrator without a console, and does not try again for the same
            // restart.
            SetRestartTriggerBaseline(trigger);
        }
        auto now = std::chrono::steady_clock::now();
        if (!counted || now - lastCount >= interval) {
            gQueueSize.store(CountOutboundQueue());
            counted = true;
            lastCount = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    gFinished.store(true);
}

}  // namespace

uint32_t OutboundQueueSize() {
    return gQueueSize.load();
}

void SetRelaunchAction(RelaunchFn fn) {
    gRelaunch.store(fn ? fn : RelaunchSelf);
}

void RelaunchSelf() {
    // The fresh copy serves the same address with the same token, so the open browser tab
    // reconnects without a new login, and opens no second tab.
    std::vector<std::string> env = {"VELMSMS_NO_BROWSER=1"};
    if (WebHostRunning()) {
        env.push_back("VELMSMS_CONSOLE_ADDR=" + WebHostAddr());
        env.push_back("VELMSMS_CONSOLE_TOKEN=" + WebHostToken());
    }
    std::string exe = proc::SelfExe();
    if (!exe.empty()) proc::ReexecSelf(exe, env);
    std::fprintf(stderr, "velmsms-config: cannot start a fresh copy of %s: %s\n", exe.c_str(),
                 std::strerror(errno));
}

void StartWatcher() {
    gStopRequest.store(false);
    gFinished.store(false);
    std::thread(WatcherMain).detach();
}

bool StopWatcher() {
    gStopRequest.store(true);
    // 30 checks a second apart, looked at every 100 ms so that a normal exit is quick.
    for (int i = 0; i < 300; ++i) {
        if (gFinished.load()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return gFinished.load();
}
