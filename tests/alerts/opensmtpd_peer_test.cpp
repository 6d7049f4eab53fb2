// The alert mail's SMTP client against OpenSMTPD, a strict server that refuses pipelined
// commands: started per test with its own configuration on a free loopback port, delivering
// every recipient to a small script that keeps the mail and its envelope. OpenSMTPD runs as root
// only, and its queue directory is one per host, so runs take a lock.
//
// Debian's OpenSMTPD 6.8 cannot finish a TLS handshake with OpenSSL 3 (its privilege-separated
// key signing fails with "EVP lib"), so this server is used plain; STARTTLS and AUTH, which
// OpenSMTPD offers only over TLS, are tested against the other two servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "alerts/alert_mail.h"
#include "alerts/smtp_client.h"
#include "tests/alerts/smtp_peers.h"

namespace {

using namespace alerttest;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OpenSmtpd, MailArrivesWithItsEnvelope) {
    if (geteuid() != 0) GTEST_SKIP() << "OpenSMTPD runs only as root";
    if (access("/usr/sbin/smtpd", X_OK) != 0) GTEST_SKIP() << "opensmtpd is not installed";
    std::string dir = MakeTempDir("velm-opensmtpd");
    ASSERT_FALSE(dir.empty());
    // The delivery script runs as "nobody": it must reach the script and the mail folder.
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    std::string out = dir + "/out";
    std::filesystem::create_directory(out);
    std::filesystem::permissions(out, std::filesystem::perms(0777));
    {
        std::ofstream s(dir + "/keep.sh");
        s << "#!/bin/sh\nf=$(mktemp " << out << "/mail-XXXXXX)\n"
          << "printf '%s\\n' \"$SENDER\" \"$RECIPIENT\" > \"$f.env\"\ncat > \"$f\"\n";
    }
    std::filesystem::permissions(dir + "/keep.sh", std::filesystem::perms(0755));
    int port = FreePort();
    {
        std::ofstream c(dir + "/smtpd.conf");
        c << "table everyone { \"@\" = \"nobody\" }\n"
          << "action \"keep\" mda \"" << dir << "/keep.sh\" virtual <everyone>\n"
          << "listen on 127.0.0.1 port " << port << "\n"
          << "match from any for any action \"keep\"\n";
    }
    PeerProcess smtpd;
    ASSERT_TRUE(StartPeer(
        &smtpd,
        {"flock", "/tmp/velm-opensmtpd.lock", "/usr/sbin/smtpd", "-d", "-f", dir + "/smtpd.conf"},
        false));
    ASSERT_TRUE(WaitForPort(port, 60000));

    SmtpJob job;
    job.server = "127.0.0.1";
    job.port = static_cast<unsigned>(port);
    job.sender = "gw@x.test";
    job.recipients = {"a@x.test", "b@y.test"};
    job.heloName = "velmsms.test";
    job.message = AlertMessageBlock(job.sender, job.recipients, LocalMailTime(), kTestAlertSubject,
                                    kTestAlertBody);
    std::vector<std::string> progress;
    SmtpOutcome o = SendSmtpMail(
        job, nullptr,
        [](void* c, const std::string& l) {
            static_cast<std::vector<std::string>*>(c)->push_back(l);
        },
        &progress);
    EXPECT_TRUE(o.ok) << o.message;

    // Delivery happens after the dialogue: wait for both recipients' mails.
    std::vector<std::string> mails;
    for (int i = 0; i < 100 && mails.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mails.clear();
        for (const auto& e : std::filesystem::directory_iterator(out))
            if (e.path().extension() != ".env") mails.push_back(e.path().string());
    }
    ASSERT_EQ(mails.size(), 2u);
    std::set<std::string> envelopes;
    for (const std::string& m : mails) {
        envelopes.insert(ReadAll(m + ".env"));
        std::string text = ReadAll(m);
        // Local delivery stores LF line ends, adds trace headers before the block and a
        // Message-ID after its headers; the block's lines arrive whole and in order.
        std::string block = job.message;
        for (size_t p = 0; (p = block.find("\r\n", p)) != std::string::npos;) block.erase(p, 1);
        size_t split = block.find("\n\n");
        EXPECT_NE(text.find("\n" + block.substr(0, split + 1)), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + block.substr(split + 1) + "\n"), std::string::npos) << text;
    }
    EXPECT_EQ(envelopes, (std::set<std::string>{"gw@x.test\na@x.test\n", "gw@x.test\nb@y.test\n"}));
    StopPeer(&smtpd);
    RunCommand("rm -rf '" + dir + "'");
}

}  // namespace
