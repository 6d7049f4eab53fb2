// Reading mDNS answers: the records of the service, names with compression, and messages that
// are broken on purpose (loops, pointers forward or past the end, truncated records).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "libs/smsuser/mdns.h"

namespace {

// A DNS message under construction, with the offsets of the names written, for pointers.
struct Msg {
    std::vector<uint8_t> b;
    explicit Msg(uint16_t flags = 0x8400, uint16_t an = 0, uint16_t ar = 0, uint16_t qd = 0) {
        U16(0);
        U16(flags);
        U16(qd);
        U16(an);
        U16(0);
        U16(ar);
    }
    void U16(uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v >> 16));
        U16(uint16_t(v));
    }
    // Labels, then either a pointer to offset `to` or the root.
    size_t Name(const std::vector<std::string>& labels, int to = -1) {
        size_t at = b.size();
        for (const std::string& l : labels) {
            b.push_back(uint8_t(l.size()));
            b.insert(b.end(), l.begin(), l.end());
        }
        if (to >= 0) {
            b.push_back(uint8_t(0xc0 | (to >> 8)));
            b.push_back(uint8_t(to));
        } else {
            b.push_back(0);
        }
        return at;
    }
    // Record header after its owner name; returns where rdlength sits.
    size_t Rr(uint16_t type, uint32_t ttl = 120) {
        U16(type);
        U16(0x8001);
        U32(ttl);
        size_t len = b.size();
        U16(0);
        return len;
    }
    void EndRdata(size_t lenAt) {
        size_t n = b.size() - lenAt - 2;
        b[lenAt] = uint8_t(n >> 8);
        b[lenAt + 1] = uint8_t(n);
    }
};

const std::vector<std::string> kService = {"_velmsms-modem", "_tcp", "local"};

// A whole answer the way responders write it: PTR, then SRV, TXT and A as additional records,
// every later name compressed against the first.
Msg FullAnswer(const std::string& instance, uint16_t port, const std::string& txt, const char* ip,
               uint32_t ptrTtl = 4500) {
    Msg m(0x8400, 1, 3);
    size_t service = m.Name(kService);
    size_t at = m.Rr(12, ptrTtl);
    size_t inst = m.Name({instance}, int(service));
    m.EndRdata(at);
    m.Name({}, int(inst));
    at = m.Rr(33);
    m.U16(0);
    m.U16(0);
    m.U16(port);
    size_t host = m.Name({"phone"}, int(service) + 20);  // "phone" + ".local" (the last label)
    m.EndRdata(at);
    m.Name({}, int(inst));
    at = m.Rr(16);
    m.b.push_back(uint8_t(txt.size()));
    m.b.insert(m.b.end(), txt.begin(), txt.end());
    m.EndRdata(at);
    m.Name({}, int(host));
    at = m.Rr(1);
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
    m.b.insert(m.b.end(), p, p + 4);
    m.EndRdata(at);
    return m;
}

uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

}  // namespace

TEST(MdnsParse, FullAnswerWithCompression) {
    Msg m = FullAnswer("Pixel 7", 8990, "id=abc123", "192.0.2.7");
    // The offset of "local" inside the service name: 12 + 15 + 5 = 32.
    ASSERT_EQ(m.b[32], 5);
    mdns::Answers a;
    ASSERT_TRUE(mdns::ParseResponse(m.b.data(), m.b.size(), &a));
    ASSERT_EQ(a.instances.size(), 1u);
    EXPECT_EQ(a.instances[0].name, "Pixel 7");
    EXPECT_TRUE(a.instances[0].hasPort);
    EXPECT_EQ(a.instances[0].port, 8990);
    EXPECT_EQ(a.instances[0].id, "abc123");
    EXPECT_EQ(a.instances[0].address, Ip("192.0.2.7"));
    EXPECT_FALSE(a.instances[0].goodbye);
}

TEST(MdnsParse, InstanceNamesKeepDotsAndSpaces) {
    Msg m = FullAnswer("Kitchen.Phone (2)", 1234, "id=x", "10.0.0.9");
    mdns::Answers a;
    ASSERT_TRUE(mdns::ParseResponse(m.b.data(), m.b.size(), &a));
    ASSERT_EQ(a.instances.size(), 1u);
    EXPECT_EQ(a.instances[0].name, "Kitchen.Phone (2)");
}

TEST(MdnsParse, GoodbyeAndOtherServices) {
    Msg bye = FullAnswer("Old", 1, "id=1", "10.0.0.1", 0);
    mdns::Answers a;
    ASSERT_TRUE(mdns::ParseResponse(bye.b.data(), bye.b.size(), &a));
    ASSERT_EQ(a.instances.size(), 1u);
    EXPECT_TRUE(a.instances[0].goodbye);

    Msg other(0x8400, 1);
    size_t service = other.Name({"_http", "_tcp", "local"});
    size_t at = other.Rr(12);
    other.Name({"Printer"}, int(service));
    other.EndRdata(at);
    mdns::Answers b;
    ASSERT_TRUE(mdns::ParseResponse(other.b.data(), other.b.size(), &b));
    EXPECT_TRUE(b.instances.empty());
}

TEST(MdnsParse, AddressFromALaterMessage) {
    // The SRV record alone, then the A record in a message of its own.
    Msg srv(0x8400, 1);
    srv.Name({"Tab", "_velmsms-modem", "_tcp", "local"});
    size_t at = srv.Rr(33);
    srv.U16(0);
    srv.U16(0);
    srv.U16(4242);
    srv.Name({"tab", "local"});
    srv.EndRdata(at);
    mdns::Answers a;
    ASSERT_TRUE(mdns::ParseResponse(srv.b.data(), srv.b.size(), &a));
    ASSERT_EQ(a.instances.size(), 1u);
    EXPECT_EQ(a.instances[0].address, 0u);
    Msg addr(0x8400, 1);
    addr.Name({"TAB", "LOCAL"});  // names compare without regard to case
    at = addr.Rr(1);
    addr.U32(0x0a000005);
    addr.EndRdata(at);
    ASSERT_TRUE(mdns::ParseResponse(addr.b.data(), addr.b.size(), &a));
    EXPECT_EQ(a.instances[0].port, 4242);
    EXPECT_EQ(a.instances[0].address, Ip("10.0.0.5"));
}

TEST(MdnsParse, RefusesBrokenMessages) {
    Msg good = FullAnswer("P", 1, "id=1", "10.0.0.1");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"shorter than a header", {0, 0, 0x84, 0}},
        {"a question, not an answer", Msg(0x0000, 0, 0, 1).b},
        {"truncated in the middle", std::vector<uint8_t>(good.b.begin(), good.b.begin() + 40)},
    };
    // A name that points at itself, and one that points forward.
    Msg self(0x8400, 1);
    self.b.push_back(0xc0);
    self.b.push_back(12);
    self.Rr(12);
    Msg forward(0x8400, 1);
    forward.b.push_back(0xc0);
    forward.b.push_back(40);
    forward.Rr(12);
    // A record whose length runs past the end.
    Msg longRr(0x8400, 1);
    longRr.Name(kService);
    size_t at = longRr.Rr(12);
    longRr.b[at] = 0x7f;
    // A label with the reserved 0x40 bits.
    Msg reserved(0x8400, 1);
    reserved.b.push_back(0x45);
    reserved.b.push_back('a');
    for (const Case& c : cases) {
        mdns::Answers a;
        EXPECT_FALSE(mdns::ParseResponse(c.bytes.data(), c.bytes.size(), &a)) << c.what;
    }
    for (const Msg* m : {&self, &forward, &longRr, &reserved}) {
        mdns::Answers a;
        EXPECT_FALSE(mdns::ParseResponse(m->b.data(), m->b.size(), &a));
        EXPECT_TRUE(a.instances.empty());
    }
}

TEST(MdnsQuery, AsksForThePtrRecordsWithTheUnicastBit) {
    std::vector<uint8_t> q = mdns::BuildQuery({mdns::SplitName(VELMSMS_MODEM_SERVICE)}, {12}, true);
    const uint8_t expected[] = {0,   0,   0,   0,   0,   1,   0,   0,   0,    0,   0,
                                0,   14,  '_', 'v', 'e', 'l', 'm', 's', 'm',  's', '-',
                                'm', 'o', 'd', 'e', 'm', 4,   '_', 't', 'c',  'p', 5,
                                'l', 'o', 'c', 'a', 'l', 0,   0,   12,  0x80, 1};
    EXPECT_EQ(q, std::vector<uint8_t>(expected, expected + sizeof expected));
}
