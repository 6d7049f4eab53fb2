// Reading modem answers (result codes, +CFUN, +COPS, error numbers, the prompt, the printable
// form) and the lock file conventions, as tables of the texts real modems and programs write.
#include <gtest/gtest.h>

#include <cstring>

#include "modem/modem.h"
#include "platform/uucp_lock.h"

// A result code counts only as a line of its own: a line end before it is needed, so a bare "OK",
// "BOOK" and OK inside a +COPS line are rejected, while garbage before "\r\nOK" is not.
TEST(ModemReply, ResultCodes) {
    struct Case {
        std::string reply;
        // ok is a final OK; final is any final result code, including ERROR, +CME ERROR and +CMS
        // ERROR, but not the "> " prompt.
        bool ok, final;
    } cases[] = {
        {"\r\nOK\r\n", true, true},
        {"OK", false, false},  // a line end before it makes it a line of its own
        {"\rOK\r", true, true},
        {"ATE0V1\r\r\nOK\r\n", true, true},
        {"\r\nERROR\r\n", false, true},
        {"\r\n+CME ERROR: 10\r\n", false, true},
        {"\r\n+CMS ERROR: 330\r\n", false, true},
        {"BOOK\r\n", false, false},
        {"\r\n+COPS: 0,0,\"OK Mobile\"\r\n", false, false},  // OK inside a line
        {std::string("\0\xff\r\nOK\r\n", 8), true, true},    // garbage first
        {"\r\n> ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ModemReplyIsOK(c.reply), c.ok);
        EXPECT_EQ(ReplyHasFinal(c.reply), c.final);
    }
}

TEST(ModemReply, StatusReports) {
    struct Case {
        const char* reply;
        bool resetFlag;
        // kAbsent when the reply has no line of that kind, as in the plain OK case.
        Tri radio;
        Tri registered;
    } cases[] = {
        {"\r\n+CFUN: (0,1,4),(0-1)\r\n\r\nOK\r\n", true, Tri::kNo, Tri::kAbsent},
        {"\r\n+CFUN:  (0-1) , (0,1)\r\n", true, Tri::kNo, Tri::kAbsent},
        {"\r\n+CFUN: (0,1,4)\r\n\r\nOK\r\n", false, Tri::kNo, Tri::kAbsent},
        {"\r\n+CFUN: (0", false, Tri::kNo, Tri::kAbsent},
        {"\r\n+CFUN: 1\r\n\r\nOK\r\n", false, Tri::kYes, Tri::kAbsent},
        {"\r\n+CFUN:1\r\n", false, Tri::kYes, Tri::kAbsent},
        {"\r\n+CFUN: 4\r\n", false, Tri::kNo, Tri::kAbsent},
        {"\r\n+CFUN:\t1\r\n", false, Tri::kNo, Tri::kAbsent},  // only spaces are skipped
        {"\r\n+COPS: 0\r\n\r\nOK\r\n", false, Tri::kAbsent, Tri::kNo},
        {"\r\n+COPS: 0,0,\"Velm\"\r\n\r\nOK\r\n", false, Tri::kAbsent, Tri::kYes},
        {"\r\n+COPS:1 ,2,\"26201\"\r\n", false, Tri::kAbsent, Tri::kYes},
        {"\r\n+COPS: \r\n", false, Tri::kAbsent, Tri::kNo},
        {"\r\nOK\r\n", false, Tri::kAbsent, Tri::kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(CfunListsResetFlag(c.reply), c.resetFlag);
        EXPECT_EQ(RadioIsOn(c.reply), c.radio);
        EXPECT_EQ(OperatorRegistered(c.reply), c.registered);
    }
}

// Only the first report counts; verbose text, unknown numbers, numbers too long to fit, plain
// ERROR and a report with no number all give an empty meaning.
TEST(ModemReply, ErrorNumbersAreExplained) {
    struct Case {
        const char* reply;
        const char* meaning;
    } cases[] = {
        {"\r\n+CME ERROR: 11\r\n", "+CME ERROR: 11 means \"SIM PIN required\""},
        {"\r\n+CME ERROR:16\r\n", "+CME ERROR: 16 means \"incorrect password\""},
        {"\r\n+CMS ERROR: 30\r\n", "+CMS ERROR: 30 means \"unknown subscriber\""},
        {"\r\n+CMS ERROR: 330\r\n", "+CMS ERROR: 330 means \"SMSC address unknown\""},
        {"\r\n+CMS ERROR: 314\r\n\r\n+CME ERROR: 10\r\n",
         "+CMS ERROR: 314 means \"SIM busy\""},        // the first report counts
        {"\r\n+CME ERROR: SIM PIN required\r\n", ""},  // verbose already
        {"\r\n+CME ERROR: 999\r\n", ""},
        {"\r\n+CME ERROR: 99999999999999999999\r\n", ""},
        {"\r\nERROR\r\n", ""},
        {"+CME ERROR:", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(AtErrorMeaning(c.reply), c.meaning);
    }
}

// The prompt is found at the start of the reply or after a line end, with or without its space; a
// '>' inside text is not a prompt.
TEST(ModemReply, PromptAndPrintableForm) {
    EXPECT_TRUE(ReplyHasPrompt("\r\n> "));
    EXPECT_TRUE(ReplyHasPrompt("> "));
    EXPECT_TRUE(ReplyHasPrompt("\r\n>"));
    EXPECT_FALSE(ReplyHasPrompt("a>b"));
    EXPECT_FALSE(ReplyHasPrompt(""));
    EXPECT_EQ(PrintableReply("\r\n+CPIN: READY\r\n\r\nOK\r\n"), "+CPIN: READY\r\nOK");
    // The literal is split so that "A" is not read into the \x1b escape; the length 6 keeps the
    // leading NUL.
    EXPECT_EQ(PrintableReply(std::string("\0\xff\x1b"
                                         "A\tB",
                                         6)),
              "\\x00\\xFF\\x1BA\\x09B");
    // A reply of nothing but line ends prints as the empty string.
    EXPECT_EQ(PrintableReply("\n\r\n"), "");
}

TEST(LockFile, NamesAndPids) {
    // The prefix LCK.. is followed by the path after /dev/ with its slashes turned into '_';
    // outside /dev only the last name is used.
    EXPECT_EQ(uucp::LockFileFor("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(uucp::LockFileFor("/dev/pts/3"), "LCK..pts_3");
    EXPECT_EQ(uucp::LockFileFor("/srv/dev/modem"), "LCK..modem");
    // The pid may be padded with spaces and ended by \n, \r\n or nothing; text that is not a plain
    // positive number fitting a pid gives 0.
    struct Case {
        std::string text;
        int pid;
    } cases[] = {
        {"      1234\n", 1234}, {"1234", 1234},       {"1234\r\n", 1234}, {"12ab\n", 0}, {"", 0},
        {"   \n", 0},           {"99999999999\n", 0}, {"-5\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(uucp::ParseLockPid(c.text.data(), c.text.size()), c.pid);
    }
    // The old binary form: the pid as four bytes.
    int32_t pid = 4321;
    char bin[4];
    // memcpy keeps the host byte order, as a program writing its pid in binary would.
    std::memcpy(bin, &pid, 4);
    EXPECT_EQ(uucp::ParseLockPid(bin, 4), 4321);
}
