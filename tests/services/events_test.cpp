// The interface events that wake the service: posts coalesce into one wake-up, the service
// side takes them, and names that are not plain letters and digits are refused.
#include "libs/smsuser/events.h"

#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

#include <string>

TEST(InterfaceEvents, PostTakeAndRefuse) {
    // A name of this test's own: the events are system-wide.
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
    sem_unlink(("/VELM_" + iface + "_Event").c_str());
}
