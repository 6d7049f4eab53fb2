// The status page's texts: state lines for every service state and status block (missing,
// short, flagged), the connection and MMSC route lines from status files (binary, huge, empty,
// pipes, hidden routes), the counter rows across the year end and the leap day, the queue
// alert and the SMPP client count.
#include "monitor/status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "service/service.h"
#include "tests/monitor/fixture.h"

namespace {

struct BlockCase {
    size_t size;  // 0: no block
    std::initializer_list<size_t> flags;
};

}  // namespace

// Every service state against every kind of block, for both services.
TEST(StatusTexts, StateLinesForEveryStateAndBlock) {
    MonitorDir d;
    const char* kActive = "Service is Active";
    struct Case {
        bool gateway;
        bool installed, active;
        BlockCase block;
        const char* text;
    } cases[] = {
        {true, false, false, {64, {2, 4}}, "Service is NOT Installed"},
        {true, true, false, {64, {2, 4}}, "Service is NOT Active"},
        {true, true, true, {0, {}}, kActive},  // no block: free of errors
        {true, true, true, {64, {}}, kActive},
        {true, true, true, {64, {2}}, "ERROR:  Web Port already in use"},
        {true, true, true, {64, {4}}, "ERROR:  SMPP Server Port already in use"},
        {true, true, true, {64, {2, 4}}, "ERROR:  Web Port already in use"},
        {true, true, true, {64, {3, 6}}, kActive},  // SMPP server running; an MMSC byte
        {true, true, true, {3, {2, 4}}, "ERROR:  Web Port already in use"},
        {true, true, true, {4, {4}}, kActive},  // too short for byte 4
        {true, true, true, {1 << 20, {4}}, "ERROR:  SMPP Server Port already in use"},
        {false, false, true, {64, {2}}, "Service is NOT Installed"},
        {false, true, false, {64, {2}}, "Service is NOT Active"},
        {false, true, true, {64, {}}, kActive},
        {false, true, true, {64, {2}}, "ERROR:  HTTP Port already in use"},
        {false, true, true, {64, {6}}, "ERROR:  SMTP Port already in use"},
        {false, true, true, {64, {2, 6}}, "ERROR:  HTTP Port already in use"},
        {false, true, true, {64, {4}}, kActive},  // a gateway byte
        {false, true, true, {6, {6}}, kActive},   // too short for byte 6
    };
    for (const Case& c : cases) {
        d.NoBlocks();
        if (c.block.size) d.Block(c.gateway, c.block.size, c.block.flags);
        ServiceKind kind = c.gateway ? ServiceKind::Gateway : ServiceKind::Mmsc;
        StatusBlockBytes block = ReadStatusBlock(kind);
        EXPECT_EQ(block.opened, c.block.size != 0);
        std::string text = ServiceStateText(kind, c.installed, c.active, block);
        EXPECT_EQ(text, c.text) << (c.gateway ? "gateway" : "MMSC") << " installed " << c.installed
                                << " active " << c.active << " block " << c.block.size;
        EXPECT_EQ(IsServiceStateError(text), text != std::string(kActive));
    }
}

TEST(StatusTexts, ConnectionAndRouteLines) {
    MonitorDir d(
        "[SMSGW]\nModem1=COM1:\nModem2=SMPP - smsc.example:2775\nModem3=COM3:\n"
        "[Modem - COM1:]\nRouteName=First\n[SMPP - smsc.example:2775]\nRouteName=smpp - "
        "SMSC.example:2775\n",
        "[MMSC]\nVASPConfigDir=" + std::string("/nonexistent-before-set") + "\n");
    // Not running: no detail, the summary in red.
    ConnectionStatus s = ReadConnectionStatusLines(false);
    EXPECT_EQ(s.summary, "Service is NOT active");
    EXPECT_EQ(s.detail, "");
    EXPECT_TRUE(s.error);

    WriteFile(d.data + "MMSC.INI", "[MMSC]\nVASPConfigDir=" + d.data + "vasp\n");
    ini::DropCache();
    s = ReadConnectionStatusLines(true);
    EXPECT_EQ(s.summary, "All Connections OK");
    EXPECT_FALSE(s.error);

    // Status files: a binary one (cut at its NUL), one over a megabyte, an empty one, a pipe
    // (never waited on), and MMSC routes beside a hidden directory.
    WriteFile(d.priv + "COM1-.ERR", std::string("No SIM\0garbage", 14));
    WriteFile(d.priv + "SMPP - smsc.example-2775.ERR", std::string(2 << 20, 'x'));
    WriteFile(d.priv + "COM3-.ERR", "");
    for (const char* dir : {"vasp", "vasp/VASPOUT", "vasp/VASPOUT/phone1", "vasp/VASPOUT/.old",
                            "vasp/VASPOUT/quiet", "vasp/VASPOUT/Alpha"})
        mkdir((d.data + dir).c_str(), 0755);
    WriteFile(d.priv + "MMSCROUTE--phone1.ERR", "GPRS attach failed\r\n");
    WriteFile(d.priv + "MMSCROUTE--.old.ERR", "hidden");
    ASSERT_EQ(mkfifo((d.priv + "MMSCROUTE--quiet.ERR").c_str(), 0644), 0);
    WriteFile(d.priv + "MMSCROUTE--Alpha.ERR", "Timeout");
    s = ReadConnectionStatusLines(true);
    EXPECT_EQ(s.summary, "ERROR");
    EXPECT_TRUE(s.error);
    // The route name equal to the connection name but for case is shown once; 250 bytes of a
    // status file at most.
    EXPECT_EQ(s.detail, "First (COM1:) : No SIM\r\n" + std::string("smpp - SMSC.example:2775 : ") +
                            std::string(250, 'x') +
                            "\r\nMMSC Route Alpha : Timeout\r\nMMSC Route phone1 : GPRS attach "
                            "failed\r\n");

    // Many connections with long texts: the detail stops at 1023 characters.
    std::string ini = "[SMSGW]\n";
    for (int i = 1; i <= 40; ++i) {
        ini += "Modem" + std::to_string(i) + "=COM" + std::to_string(i) + ":\n";
        WriteFile(d.priv + "COM" + std::to_string(i) + "-.ERR", std::string(100, 'e'));
    }
    WriteFile(d.data + "SMSGW.INI", ini);
    ini::DropCache();
    s = ReadConnectionStatusLines(true);
    EXPECT_EQ(s.detail.size(), kConnectionDetailMax);
}

// The counter rows on given dates: today, 7 and 30 days back over the year end, the leap day
// inside the week, and the VASP row summing two counters column by column.
TEST(StatusTexts, CounterRowsAcrossTheYearEndAndLeapDay) {
    MonitorDir d;
    // 2016 is a leap year: its December 31 is counter 365.
    WriteCounters(d.stats + "SMSSENT-2016.CTR", {{365, 1}, {364, 2}, {362, 8}, {339, 1000}});
    WriteCounters(d.stats + "SMSSENT-2017.CTR", {{0, 100}, {2, 400}});
    WriteCounters(d.stats + "SMSRECEIVED-2016.CTR", {{60, 3}, {59, 5}, {54, 7}, {53, 11}});
    WriteCounters(d.stats + "MMSIN-VASP-2016.CTR", {{60, 1}, {31, 10}});
    WriteCounters(d.stats + "MMSIN-MODEM-2016.CTR", {{60, 2}, {59, 20}, {40, 300}});
    // Damaged files of other counters read as zeros.
    WriteFile(d.stats + "SMSFAILED-2017.CTR", "");
    WriteFile(d.stats + "SMSRETRY-2017.CTR", "\x05\x00");
    mkdir((d.stats + "MMSOUT-MMSC-2017.CTR").c_str(), 0755);
    auto row = [](const char* caption) -> const CounterRow& {
        for (const CounterRow& r : kCounterRows)
            if (std::string(r.caption) == caption) return r;
        ADD_FAILURE() << caption;
        return kCounterRows[0];
    };
    struct Case {
        const char* caption;
        int y, m, d;
        uint64_t today, last7, last30;
    } cases[] = {
        {"SMS Sent:", 2017, 1, 3, 400, 500 + 1 + 2 + 8, 500 + 11 + 1000},
        {"SMS Sent:", 2017, 1, 1, 100, 100 + 1 + 2 + 8, 100 + 11 + 1000},
        {"SMS Received:", 2016, 3, 1, 3, 15, 26},
        {"MMS Processed (VASP):", 2016, 3, 1, 3, 23, 333},
        {"SMS Failed:", 2017, 1, 1, 0, 0, 0},
        {"SMS Retried:", 2017, 1, 1, 0, 0, 0},  // two bytes: the counter is cut
        {"MMS Sent (MMSC):", 2017, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CounterTotals t = ReadCounterRow(row(c.caption), c.y, c.m, c.d);
        EXPECT_EQ(t.today, c.today) << c.caption << " " << c.m << "/" << c.d;
        EXPECT_EQ(t.last7, c.last7) << c.caption << " " << c.m << "/" << c.d;
        EXPECT_EQ(t.last30, c.last30) << c.caption << " " << c.m << "/" << c.d;
    }
    EXPECT_EQ(CounterText(0), "");
    EXPECT_EQ(CounterText(57), "57");
    EXPECT_EQ(CounterText(30ull * 0xF0000000u), "120795955200");  // not wrapped at 32 bits
}

TEST(StatusTexts, QueueAlertAndSmppClients) {
    MonitorDir d("[SMSGW]\nAlertEMailQueueSize=100\n");
    EXPECT_EQ(QueueText(0), "Empty");
    EXPECT_EQ(QueueText(101), "101");
    EXPECT_TRUE(QueueAlert(101));
    EXPECT_FALSE(QueueAlert(100));
    WriteFile(d.data + "SMSGW.INI", "[SMSGW]\nAlertEMailQueueSize=0\n");
    SetConfigurationPaths(d.data + "SMSGW.INI", d.data + "MMSC.INI");  // the library reads anew
    EXPECT_FALSE(QueueAlert(100000));

    EXPECT_EQ(CountSmppClients(), 0u);  // no directory
    std::string users = d.priv + "SMPPData/ActiveUsers/";
    mkdir((d.priv + "SMPPData").c_str(), 0755);
    mkdir(users.c_str(), 0755);
    for (const char* f : {"alice.FLG", "bob.flg", "carol.FLG.tmp", "dave.txt"})
        WriteFile(users + f, "");
    mkdir((users + "dir.FLG").c_str(), 0755);
    EXPECT_EQ(CountSmppClients(), 2u);
}
