// The stand-in MMSC's queue: every test MMS ends in MMSC log lines (one per recipient) whose
// sixth and seventh fields tell the console the outcome and the message id, with the reason it
// was not delivered; the files go only after their lines were written; route names cannot reach
// outside the route directory.
#include "services/mmsc_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "config/directories.h"
#include "services/outbound_outcome.h"
#include "tests/services/outbound_fixture.h"

namespace {

struct MmscDir {
    MonitorDir dir;
    std::string queue, vasp;
    MmscDir() : dir("", "[MMSC]\r\n") {
        queue = GetMmscQueueDirectory();
        vasp = GetVaspConfigDirectory() + "VASPOUT/";
        mkdir(vasp.c_str(), 0755);
    }
    void Route(const std::string& name, const std::string& protocol) {
        mkdir((vasp + name).c_str(), 0755);
        WriteFile(vasp + name + "/VASP.INI", "[VASP]\r\nProtocol=" + protocol + "\r\n");
    }
    // A test MMS as the console queues it; an empty routing text writes no .INI.
    std::string Message(const std::string& id, const std::string& routing,
                        const std::string& content = "\x8C\x80 content") {
        if (!routing.empty()) WriteFile(queue + id + ".INI", routing);
        WriteFile(queue + id + ".MMS", content);
        return queue + id + ".MMS";
    }
    static std::string Routing(const std::string& id, const std::string& recipients) {
        return "[Routing]\r\nMessageID=" + id + "\r\n[Recipients]\r\n" + recipients;
    }
    std::vector<std::string> Lines() const {
        std::string text = ReadFile(DailyLogPath("MMSC"));
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            out.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return out;
    }
};

// The outcome as the console takes it: the sixth field, a comma and the seventh.
std::string ConsoleOutcome(const std::string& line) {
    std::vector<std::string> f = Fields(line);
    return f.size() >= 7 ? f[5] + "," + f[6] : "<short line: " + line + ">";
}

TEST(MmscQueue, EveryMessageEndsWithItsReason) {
    MmscDir m;
    m.Route("mm7route", "MM7");
    m.Route("odd", "XYZ");
    // A route file one level up: a route name may not climb out to it.
    WriteFile(m.vasp + "../VASP.INI", "[VASP]\r\nProtocol=MM7\r\n");
    struct Case {
        const char* id;
        std::string routing;  // empty: no routing file
        std::string content;
        const char* outcome;
    };
    const Case cases[] = {
        {"TEST00A1", MmscDir::Routing("TEST00A1", "Recip1=+4915100000001/TYPE=VASP:mm7route\r\n"),
         "x", "FAILED: This MMSC cannot deliver MMS over MM7 (route mm7route),TEST00A1"},
        {"TEST00A2", MmscDir::Routing("TEST00A2", "Recip1=+4915100000002/TYPE=PLMN\r\n"), "x",
         "FAILED: No MMSC route for recipient +4915100000002,TEST00A2"},
        {"TEST00A3", MmscDir::Routing("TEST00A3", "Recip1=+1/TYPE=VASP:gone\r\n"), "x",
         "FAILED: MMSC route \"gone\" is not defined,TEST00A3"},
        {"TEST00A4", MmscDir::Routing("TEST00A4", "Recip1=+1/TYPE=VASP:odd\r\n"), "x",
         "FAILED: MMSC route \"odd\" has no known protocol (Protocol=XYZ),TEST00A4"},
        {"TEST00A5", MmscDir::Routing("TEST00A5", "Recip1=+1/TYPE=VASP:..\r\n"), "x",
         "FAILED: MMSC route \"..\" is not defined,TEST00A5"},
        {"TEST00A6", "", "x", "FAILED: The routing file TEST00A6.INI is missing,TEST00A6"},
        {"TEST00A7", MmscDir::Routing("TEST00A7", "Recip1=+1/TYPE=PLMN\r\n"), "",
         "FAILED: The message content TEST00A7.MMS is empty,TEST00A7"},
        {"TEST00A8", MmscDir::Routing("TEST00A8", ""), "x",
         "FAILED: The message names no recipient,TEST00A8"},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string mms = m.Message(c.id, c.routing, c.content);
        ProcessMmsMessage(mms);
        EXPECT_FALSE(Exists(mms));
        EXPECT_FALSE(Exists(m.queue + c.id + ".INI"));
        std::vector<std::string> lines = m.Lines();
        ASSERT_EQ(lines.size(), ++n);
        EXPECT_EQ(ConsoleOutcome(lines.back()), c.outcome);
        EXPECT_EQ(Fields(lines.back())[1], std::string(c.id) + ".MMS");
    }
}

TEST(MmscQueue, OneLinePerRecipientAndNothingLostWithoutALog) {
    MmscDir m;
    m.Route("mm4route", "mm4");
    std::string mms = m.Message("TEST00B1", MmscDir::Routing("TEST00B1",
                                                             "Recip1=+1/TYPE=VASP:mm4route\r\n"
                                                             "Recip2=+2/TYPE=PLMN\r\n"));
    mkdir(DailyLogPath("MMSC").c_str(), 0755);
    ProcessMmsMessage(mms);
    EXPECT_TRUE(Exists(mms));
    EXPECT_TRUE(Exists(m.queue + "TEST00B1.INI"));
    rmdir(DailyLogPath("MMSC").c_str());
    ProcessMmsMessage(mms);
    EXPECT_FALSE(Exists(mms));
    std::vector<std::string> lines = m.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[0])[3], "+1");
    EXPECT_EQ(Fields(lines[0])[4], "VASP:mm4route");
    EXPECT_EQ(Fields(lines[0])[5],
              "FAILED: This MMSC cannot deliver MMS over MM4 (route mm4route)");
    EXPECT_EQ(Fields(lines[1])[3], "+2");
    EXPECT_EQ(Fields(lines[1])[7], "10");  // the content's size
}

}  // namespace
