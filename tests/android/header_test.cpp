// The /init answer's header lookup: where the header block ends, how names match, where values
// end, and the capacity.
#include <gtest/gtest.h>

#include "modem/android.h"

// Each row looks up one name; together they show the search is limited to the header block (ended
// by a blank line of CRLF or LF), matches names in any letter case and only at a line start, skips
// spaces after the colon, stops a value at any control character or NUL, takes the first of
// repeated headers, and uses the whole text when no blank line ends the block.
TEST(FindHeaderValue, Table) {
    struct Case {
        const char* what;
        std::string response;
        const char* name;
        size_t capacity;
        std::string expected;
    } cases[] = {
        {"plain header", "HTTP/1.0 200 OK\r\nX-VelmSMS-DeviceName: Pixel 7\r\n\r\n",
         "X-VelmSMS-DeviceName:", 150, "Pixel 7"},
        {"name in any letter case", "HTTP/1.0 200 OK\r\nx-velmsms-devicename:   Pixel\r\n\r\n",
         "X-VelmSMS-DeviceName:", 150, "Pixel"},
        {"absent header", "HTTP/1.0 200 OK\r\nX-Other: 1\r\n\r\n", "X-VelmSMS-DeviceID:", 150, ""},
        {"empty value", "HTTP/1.0 200 OK\r\nX-VelmSMS-DeviceName:\r\n\r\n",
         "X-VelmSMS-DeviceName:", 150, ""},
        {"only in the body", "HTTP/1.0 200 OK\r\n\r\nX-VelmSMS-DeviceID: body\r\n",
         "X-VelmSMS-DeviceID:", 150, ""},
        {"block ended by two line feeds", "HTTP/1.0 200 OK\nA: 1\n\nX-VelmSMS-DeviceID: b\n",
         "X-VelmSMS-DeviceID:", 150, ""},
        {"line feeds only", "HTTP/1.0 200 OK\nX-VelmSMS-DeviceID: 42\n\n",
         "X-VelmSMS-DeviceID:", 150, "42"},
        {"not at a line start", "HTTP/1.0 200 OK\r\nY-X-VelmSMS-DeviceID: 1\r\n\r\n",
         "X-VelmSMS-DeviceID:", 150, ""},
        {"first of two", "HTTP/1.0 200 OK\r\nX-VelmSMS-MMSURL: a\r\nX-VelmSMS-MMSURL: b\r\n\r\n",
         "X-VelmSMS-MMSURL:", 150, "a"},
        {"value ends at a control character", "X-VelmSMS-MMSProxy: 10.0.0.1\t:8080\r\n\r\n",
         "X-VelmSMS-MMSProxy:", 150, "10.0.0.1"},
        {"no end of the block: the whole text", "HTTP/1.0 200 OK\r\nX-VelmSMS-DeviceID: 9",
         "X-VelmSMS-DeviceID:", 150, "9"},
        {"capacity cuts", "X-VelmSMS-DeviceID: 0123456789\r\n\r\n", "X-VelmSMS-DeviceID:", 5,
         "0123"},
        {"at the very start", "X-VelmSMS-DeviceID: s\r\n", "X-VelmSMS-DeviceID:", 150, "s"},
        {"NUL ends the value", std::string("X-VelmSMS-DeviceID: ab\0cd\r\n\r\n", 29),
         "X-VelmSMS-DeviceID:", 150, "ab"},
        {"empty response", "", "X-VelmSMS-DeviceID:", 150, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindHeaderValue(c.response, c.name, c.capacity), c.expected) << c.what;
}

// The capacity counts a terminator as in a C buffer: 150 leaves at most 149 characters, just as
// capacity 5 turns "0123456789" into "0123".
TEST(FindHeaderValue, LongValueIsCutAt149) {
    std::string v(400, 'u');
    EXPECT_EQ(FindHeaderValue("X-VelmSMS-MMSURL: " + v + "\r\n\r\n", "X-VelmSMS-MMSURL:", 150),
              std::string(149, 'u'));
}

// AndroidDeviceText drops the "VelmSMSModem - " prefix in any letter case and gives empty text for
// other connection kinds; AndroidDevicePart drops a ":port" ending and leaves a plain name whole.
TEST(AndroidNames, DeviceTextAndPart) {
    EXPECT_EQ(AndroidConnectionName("10.0.0.200:8990"), "VelmSMSModem - 10.0.0.200:8990");
    EXPECT_EQ(AndroidDeviceText("VelmSMSModem - Pixel 7"), "Pixel 7");
    EXPECT_EQ(AndroidDeviceText("velmsmsmodem - x"), "x");
    EXPECT_EQ(AndroidDeviceText("SMPP - host:1"), "");
    EXPECT_EQ(AndroidDevicePart("10.0.0.200:8990"), "10.0.0.200");
    EXPECT_EQ(AndroidDevicePart("Pixel 7"), "Pixel 7");
}
