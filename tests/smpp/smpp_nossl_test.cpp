// The SMPP library without the TLS library beside it: it still loads and binds over plain TCP,
// and a TLS session handed to it gives SMPP_ERR_NOSSL instead of a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "libs/smssmpp/smssmpp.h"
#include "libs/smsuser/sockets.h"
#include "tests/peers/peer_process.h"

namespace {

// Only the SMPP library and its support library are copied into an empty directory, so no TLS
// library sits beside the copy when it is loaded.
TEST(SmppWithoutTls, LoadsAndReportsTheMissingLibrary) {
    std::string dir = MakeTempDir("smpp-nossl");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(RunCommand(
        "cp '" VELM_BIN_DIR "/libsmssmpp.so' '" VELM_BIN_DIR "/libsmsuser.so' '" + dir + "/'"));
    // RTLD_NOW resolves every symbol at load time, so a copy that could not run without the TLS
    // library's symbols would fail here rather than later in a call.
    void* lib = dlopen((dir + "/libsmssmpp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The three calls are looked up in this copy through dlsym, not through the test's own link,
    // so they run the copy that has no TLS library beside it.
    auto bind = reinterpret_cast<decltype(&SMPPBind)>(dlsym(lib, "SMPPBind"));
    auto connectTo = reinterpret_cast<decltype(&SMPPConnect)>(dlsym(lib, "SMPPConnect"));
    auto unbind = reinterpret_cast<decltype(&SMPPUnbind)>(dlsym(lib, "SMPPUnbind"));
    ASSERT_TRUE(bind && connectTo && unbind);

    PeerProcess smsc;
    ASSERT_TRUE(StartPeer(&smsc, {"node", SourceDir() + "/tests/peers/smpp_server.js"}, true));
    int sock = IPV6OpenSocket(0, 0);
    ASSERT_EQ(connectTo(sock, 0, "127.0.0.1", static_cast<unsigned short>(smsc.port)), 0);
    // The pointer only needs to be non-null to ask for a TLS session; with the TLS library absent,
    // that bind must end in SMPP_ERR_NOSSL.
    int fakeSession = 0;
    EXPECT_EQ(bind(sock, &fakeSession, 0, 0x34, SMPP_BIND_TRANSMITTER, "smppclient", "secret", ""),
              SMPP_ERR_NOSSL);
    // After the refused TLS attempt the same socket still binds and unbinds in plain TCP.
    EXPECT_EQ(bind(sock, nullptr, 0, 0x34, SMPP_BIND_TRANSMITTER, "smppclient", "secret", ""), 0);
    EXPECT_EQ(unbind(sock, nullptr, 0, 0x34), 0);
    close(sock);
    StopPeer(&smsc);
    // RTLD_NOLOAD only reports a library that is already in the process, so a null result proves
    // the copy ran without libsmsssl.so being loaded from any other path.
    EXPECT_EQ(dlopen("libsmsssl.so", RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the TLS library was loaded from elsewhere";
    RunCommand("rm -rf '" + dir + "'");
}

}  // namespace
