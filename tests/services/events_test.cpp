// The interface events that wake the service: posts coalesce into one wake-up, the service
// side takes them, names that are not plain letters and digits are refused, and the events of
// two installations (data directories) are apart.
#include "libs/smsuser/events.h"

#include <gtest/gtest.h>
#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/shm.h"
#include "tests/config/temp_dir.h"

namespace {

// A data directory of this test's own, so that nothing lands in the machine's default one.
struct DataDir : TempDir {
    DataDir() { Use(); }
    void Use() const { setenv("VELMSMS_DATA_DIR", path.c_str(), 1); }
    void Unlink(const std::string& iface) const {
        sem_unlink(("/VELM_" + iface + "_Event" + shm::InstallationSuffix(path)).c_str());
    }
};

}  // namespace

TEST(InterfaceEvents, PostTakeAndRefuse) {
    DataDir dir;
    std::string iface = "VelmTest" + std::to_string(getpid());
    EXPECT_EQ(TakeInterfaceEvents(iface.c_str()), 0);
    EXPECT_EQ(SetEventForInterface(iface.c_str(), "SMPP - host:2775"), 1);
    EXPECT_EQ(SetEventForInterface(iface.c_str(), "SMPP - host:2775"), 1);
    EXPECT_EQ(TakeInterfaceEvents(iface.c_str()), 1);  // one wake-up is enough
    EXPECT_EQ(TakeInterfaceEvents(iface.c_str()), 0);
    for (const char* bad : {"", "SMS/Out", "../x", "SMS Out"}) {
        EXPECT_EQ(SetEventForInterface(bad, "r"), 0) << bad;
        EXPECT_EQ(TakeInterfaceEvents(bad), -1) << bad;
    }
    EXPECT_EQ(SetEventForInterface(nullptr, "r"), 0);
    dir.Unlink(iface);
}

// A request queued by the console of one installation wakes that installation's service only:
// the other's service neither wakes nor takes the wake-up away.
TEST(InterfaceEvents, TwoInstallationsDoNotShareEvents) {
    DataDir a, b;
    const char* iface = "SMSOut";
    a.Use();
    ASSERT_EQ(SetEventForInterface(iface, "SMPP - host:2775"), 1);
    b.Use();
    EXPECT_EQ(TakeInterfaceEvents(iface), 0);
    a.Use();
    EXPECT_EQ(TakeInterfaceEvents(iface), 1);
    a.Unlink(iface);
    b.Unlink(iface);
}
