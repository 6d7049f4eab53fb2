// The supervisor backend of the service manager on its own: registration, the states derived
// from the pid file and the service's ready file, start refusals with their error numbers,
// a recycled pid that is not taken for the service, and the rights needed for changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/service.h"

namespace fs = std::filesystem;

namespace {

struct Store {
    std::string dir;
    svcmgr::Manager m;
    svcmgr::Definition d;
    Store() {
        setenv("VELMSMS_SERVICE_BACKEND", "supervisor", 1);
        char tmpl[] = "/tmp/velm-sup-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        int err = 0;
        EXPECT_TRUE(svcmgr::OpenManager(dir + "services/", true, &m, &err)) << err;
        d.name = "VelmTest";
        d.unit = "velmtest";
        d.displayName = "Test service";
        d.executable = dir + "svc.sh";
    }
    ~Store() {
        int pid = atoi(Read(dir + "services/VelmTest.pid").c_str());
        if (pid > 0) kill(pid, SIGKILL);
        fs::remove_all(dir);
    }
    static std::string Read(const std::string& p) {
        std::ifstream in(p);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return s;
    }
    std::string State() const {
        svcmgr::State st;
        if (!svcmgr::QueryState(m, d, &st)) return "not installed";
        const char* names[] = {"stopped", "start pending", "running", "stop pending"};
        return names[static_cast<int>(st)];
    }
    bool Wait(const std::string& want) const {
        for (int i = 0; i < 200 && State() != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return State() == want;
    }
    // The service program: reports ready only when told to, ignores SIGTERM when told to.
    void Program(bool ready, bool ignoreTerm) {
        std::string text = "#!/bin/sh\n";
        if (ignoreTerm) text += "trap '' TERM\n";
        if (ready) text += "echo $$ > \"$VELMSMS_SERVICE_READY_FILE\"\n";
        text += "while :; do sleep 0.05; done\n";
        std::ofstream(d.executable) << text;
        chmod(d.executable.c_str(), 0755);
    }
};

}  // namespace

TEST(Supervisor, RegistrationAndStates) {
    Store s;
    EXPECT_EQ(s.State(), "not installed");
    int err = 0;
    EXPECT_FALSE(svcmgr::ChangeConfig(s.m, s.d, &err));
    EXPECT_EQ(err, ENOENT);
    ASSERT_TRUE(svcmgr::Create(s.m, s.d, &err));
    EXPECT_FALSE(svcmgr::Create(s.m, s.d, &err));
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(s.State(), "stopped");

    // Without its ready report a started service stays "start pending".
    s.Program(false, false);
    ASSERT_TRUE(svcmgr::Start(s.m, s.d, &err)) << err;
    EXPECT_EQ(s.State(), "start pending");
    EXPECT_FALSE(svcmgr::Start(s.m, s.d, &err));
    EXPECT_EQ(err, EALREADY);
    ASSERT_TRUE(svcmgr::SendStop(s.m, s.d, &err));
    EXPECT_TRUE(s.Wait("stopped"));
    EXPECT_FALSE(svcmgr::SendStop(s.m, s.d, &err));
    EXPECT_EQ(err, ESRCH);

    // A service that reports ready runs; one that ignores the stop control stays stop pending.
    s.Program(true, true);
    ASSERT_TRUE(svcmgr::Start(s.m, s.d, &err));
    EXPECT_TRUE(s.Wait("running"));
    ASSERT_TRUE(svcmgr::SendStop(s.m, s.d, &err));
    EXPECT_EQ(s.State(), "stop pending");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s.State(), "stop pending");
    int pid = atoi(Store::Read(s.dir + "services/VelmTest.pid").c_str());
    kill(pid, SIGKILL);
    EXPECT_TRUE(s.Wait("stopped"));

    // Removing: the registration goes, queries answer "not installed".
    ASSERT_TRUE(svcmgr::Delete(s.m, s.d, &err));
    EXPECT_EQ(s.State(), "not installed");
    EXPECT_FALSE(svcmgr::Exists(s.m, s.d));
}

TEST(Supervisor, StartRefusalsCarryTheErrorNumber) {
    Store s;
    int err = 0;
    ASSERT_TRUE(svcmgr::Create(s.m, s.d, &err));
    EXPECT_FALSE(svcmgr::Start(s.m, s.d, &err));  // no program
    EXPECT_EQ(err, ENOENT);
    std::ofstream(s.d.executable) << "#!/bin/sh\nexit 0\n";
    chmod(s.d.executable.c_str(), 0644);
    EXPECT_FALSE(svcmgr::Start(s.m, s.d, &err));  // not executable
    EXPECT_EQ(err, EACCES);
    EXPECT_EQ(s.State(), "stopped");
}

// A pid file naming a live process that is not the one started (the pid was reused) reads as
// stopped, and the stop control is not sent to that stranger.
TEST(Supervisor, RecycledPidIsNotTheService) {
    Store s;
    int err = 0;
    ASSERT_TRUE(svcmgr::Create(s.m, s.d, &err));
    std::ofstream(s.dir + "services/VelmTest.pid")
        << getpid() << " " << proc::StartTime(getpid()) + 12345 << "\n";
    EXPECT_EQ(s.State(), "stopped");
    EXPECT_FALSE(svcmgr::SendStop(s.m, s.d, &err));
    EXPECT_EQ(err, ESRCH);
    fs::remove(s.dir + "services/VelmTest.pid");  // it names this test process
}

TEST(Supervisor, ChangesNeedRoot) {
    if (geteuid() == 0) {
        // Checked as the unprivileged user through the console's tests; here only queries.
        svcmgr::Manager m;
        int err = 0;
        EXPECT_TRUE(svcmgr::OpenManager("/nonexistent/velm/services/", false, &m, &err));
        EXPECT_FALSE(m.allAccess);
        svcmgr::Definition d;
        d.name = "VelmTest";
        EXPECT_FALSE(svcmgr::Create(m, d, &err));  // a manager opened for queries makes no change
        EXPECT_EQ(err, EACCES);
        return;
    }
    svcmgr::Manager m;
    int err = 0;
    EXPECT_FALSE(svcmgr::OpenManager("/tmp/velm-sup-none/", true, &m, &err));
    EXPECT_EQ(err, EACCES);
}
