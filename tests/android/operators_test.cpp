// The operator database reader: the real database of the machine, small files that show the
// rules (MMS access points only, character references, operators with several), and files
// that are not a database.
#include "libs/smsuser/operators.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

namespace {

struct Row {
    std::string country, provider, apn, login, password, proxy, url;
};

// Each call appends one Row built from the entry's fields, so `context` must point to a
// `std::vector<Row>`; rows end up in the order the reader reports them.
void Collect(void* context, const OperatorEntry* e) {
    static_cast<std::vector<Row>*>(context)->push_back(
        {e->countryName, e->provider, e->apn, e->login, e->password, e->proxy, e->url});
}

// Points the reader at a throwaway database for one test: the constructor writes the text and sets
// `VELMSMS_SERVICEPROVIDERS`, and the destructor clears the variable and deletes the directory.
struct Database {
    std::string dir = MakeTempDir("velm-ops");
    // `path` is built from `dir`, so `dir` must stay declared first; members are initialised in
    // declaration order.
    std::string path = dir + "/serviceproviders.xml";
    explicit Database(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any reader opens it.
        std::ofstream(path) << text;
        setenv("VELMSMS_SERVICEPROVIDERS", path.c_str(), 1);
    }
    ~Database() {
        unsetenv("VELMSMS_SERVICEPROVIDERS");
        RunCommand("rm -rf '" + dir + "'");
    }
};

// Covers the parser's edge cases: a comment holding a tag, a single-quoted attribute, character
// references, a provider with no MMS access point, an unknown country code, and two MMS access
// points plus a CDMA one.
const char kSmall[] = R"(<?xml version="1.0"?>
<!DOCTYPE serviceproviders SYSTEM "serviceproviders.2.dtd">
<serviceproviders format="2.0">
<!-- a comment with <provider> inside -->
<country code="ad">
  <provider>
    <name>Andorra Telecom</name>
    <gsm>
      <apn value="internet"><usage type="internet"/><name>Web</name></apn>
      <apn value='mms'>
        <usage type="mms"/>
        <name>Andorra Telecom MMS</name>
        <mmsc>http://mms.ad/mmsc?a=1&amp;b=2</mmsc>
        <mmsproxy>192.168.21.50:8080</mmsproxy>
        <username>user&#64;ad</username>
        <password>p&lt;w</password>
      </apn>
    </gsm>
  </provider>
  <provider>
    <name>No MMS Here</name>
    <gsm><apn value="web"><usage type="internet"/></apn></gsm>
  </provider>
</country>
<country code="zz">
  <provider>
    <name>Two &amp; Co</name>
    <gsm>
      <apn value="mms1"><usage type="mms"/><name>Prepaid</name><mmsc>http://a/</mmsc></apn>
      <apn value="mms2"><usage type="mms"/><name>Contract</name><mmsc>http://b/</mmsc></apn>
    </gsm>
    <cdma><apn value="cdma-mms"><usage type="mms"/><mmsc>http://c/</mmsc></apn></cdma>
  </provider>
</country>
</serviceproviders>
)";

}  // namespace

TEST(OperatorSettings, ReadsTheMmsAccessPoints) {
    Database db(kSmall);
    // 1 here means a database file exists; the failure cases show it stays 1 for unreadable
    // content and is 0 only when the path is missing or is a directory.
    EXPECT_EQ(OperatorSettingsListAvailable(), 1);
    std::vector<Row> rows;
    // ASSERT, not EXPECT, because the indexing below needs all three rows.
    ASSERT_EQ(OperatorSettingsList(Collect, &rows), 3) << OperatorSettingsError();
    EXPECT_EQ(rows[0].country, "Andorra");
    EXPECT_EQ(rows[0].provider, "Andorra Telecom");
    EXPECT_EQ(rows[0].apn, "mms");
    EXPECT_EQ(rows[0].login, "user@ad");
    EXPECT_EQ(rows[0].password, "p<w");
    EXPECT_EQ(rows[0].proxy, "192.168.21.50:8080");
    EXPECT_EQ(rows[0].url, "http://mms.ad/mmsc?a=1&b=2");
    // An unknown country code is shown in capitals; an operator with two MMS access points
    // is listed twice, each named by its access point; the CDMA one is left out.
    EXPECT_EQ(rows[1].country, "ZZ");
    EXPECT_EQ(rows[1].provider, "Two & Co (Contract)");
    EXPECT_EQ(rows[1].url, "http://b/");
    // The file lists Prepaid before Contract, yet the expected rows put Contract first.
    EXPECT_EQ(rows[2].provider, "Two & Co (Prepaid)");
}

TEST(OperatorSettings, MissingAndUnusableFilesAreReportedNotEmpty) {
    std::string dir = MakeTempDir("velm-ops");
    struct Case {
        const char* what;
        std::string path;
        const char* text;  // null: no file written
        int available;
    } cases[] = {
        {"missing", dir + "/none.xml", nullptr, 0},
        {"a directory", dir, nullptr, 0},
        {"not a provider database", dir + "/other.xml", "<html><body>hi</body></html>", 1},
        {"binary", dir + "/bin.xml", "\x01\x02\x03<\xff\xfe", 1},
        {"cut in a tag", dir + "/cut.xml", "<serviceproviders><country code=\"a", 1},
        {"cut after a tag", dir + "/cut2.xml", "<serviceproviders><country code=\"ad\">", 1},
    };
    for (const Case& c : cases) {
        // The missing and directory cases write nothing; the directory case points the variable at
        // the temp directory itself.
        if (c.text) std::ofstream(c.path) << c.text;
        setenv("VELMSMS_SERVICEPROVIDERS", c.path.c_str(), 1);
        EXPECT_EQ(OperatorSettingsListAvailable(), c.available) << c.what;
        std::vector<Row> rows;
        int n = OperatorSettingsList(Collect, &rows);
        // Every case fails as a whole: -1, an error text, and no rows, even when a country tag was
        // read before the cut.
        EXPECT_EQ(n, -1) << c.what;
        EXPECT_NE(std::string(OperatorSettingsError()), "") << c.what;
        EXPECT_TRUE(rows.empty()) << c.what;
    }
    unsetenv("VELMSMS_SERVICEPROVIDERS");
    RunCommand("rm -rf '" + dir + "'");
}

TEST(OperatorSettings, TheMachinesDatabase) {
    // With the override removed, the reader falls back to the system file checked below; without
    // it the test is skipped.
    unsetenv("VELMSMS_SERVICEPROVIDERS");
    struct stat st;
    if (stat("/usr/share/mobile-broadband-provider-info/serviceproviders.xml", &st) != 0)
        GTEST_SKIP() << "mobile-broadband-provider-info is not installed";
    std::vector<Row> rows;
    int n = OperatorSettingsList(Collect, &rows);
    ASSERT_GT(n, 100) << OperatorSettingsError();
    bool andorra = false;
    for (const Row& r : rows) {
        // Every listed row must carry an MMSC URL.
        EXPECT_FALSE(r.url.empty()) << r.provider;
        if (r.country == "Andorra" && r.apn == "mms") {
            andorra = true;
            // Unlike `kSmall`, the installed entry's URL has no query string.
            EXPECT_EQ(r.url, "http://mms.ad/mmsc");
            EXPECT_EQ(r.proxy, "192.168.21.50:8080");
        }
    }
    EXPECT_TRUE(andorra);
}
