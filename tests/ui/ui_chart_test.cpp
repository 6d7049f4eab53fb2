// The chart control: the data a program sets is what the test host reads back and what the
// browser receives (texts escaped, numbers whole, a new serial on each change); a chart that
// was never set sends no data, and other controls take none.
#include <gtest/gtest.h>

#include "ui/internal.h"
#include "ui/testhost.h"

namespace {

enum { IDC_CHART = 101, IDC_LABEL = 102 };
const DialogTemplate kChartDialog = {
    "DIALOG_CHART", "Chart", {{Chart(IDC_CHART, 60, 10)}, {Label("", 20, IDC_LABEL)}}};
intptr_t ChartProc(Window*, const Event&) {
    return 0;
}

ChartData Sample() {
    ChartData d;
    d.title = "Messages \"Sent\"\nin 2015";
    d.summary = "57 messages sent in 2015.";
    d.slots = 3;
    d.tickAt = {0, 2};
    d.ticks = {"Jan", "Feb"};
    d.bars.name = "Messages per day";
    d.bars.values = {0, 57, 6000000000ull};
    d.line.name = "Monthly total";
    d.line.values = {57};
    d.line.at = {1};
    d.line.labels = {"January 2015"};
    return d;
}

}  // namespace

TEST(ChartControl, DataSetReadAndSent) {
    TestHost host;
    Window* w = host.Open(kChartDialog, ChartProc);
    EXPECT_EQ(GetChart(w, IDC_CHART), nullptr);
    std::string before = ui::SnapshotJson(w);
    EXPECT_EQ(before.find("\"chart\""), std::string::npos);

    SetChart(w, IDC_CHART, Sample());
    const ChartData* got = GetChart(w, IDC_CHART);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->bars.values[2], 6000000000ull);
    EXPECT_EQ(got->line.labels[0], "January 2015");

    std::string json = ui::SnapshotJson(w);
    for (const char* part : {
             "\"cs\":1,\"chart\":{\"title\":\"Messages \\\"Sent\\\"\\nin 2015\"",
             "\"summary\":\"57 messages sent in 2015.\",\"slots\":3",
             "\"tickAt\":[0,2],\"ticks\":[\"Jan\",\"Feb\"]",
             "\"bars\":{\"name\":\"Messages per day\",\"v\":[0,57,6000000000],\"at\":[],\"l\":[]}",
             "\"line\":{\"name\":\"Monthly total\",\"v\":[57],\"at\":[1],\"l\":[\"January 2015\"]}",
         })
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin " << json;

    // A new chart is a new serial; a control that is no chart takes no data.
    ChartData other = Sample();
    other.slots = 0;
    SetChart(w, IDC_CHART, other);
    EXPECT_NE(ui::SnapshotJson(w).find("\"cs\":2,"), std::string::npos);
    SetChart(w, IDC_LABEL, Sample());
    EXPECT_EQ(GetChart(w, IDC_LABEL), nullptr);
    EXPECT_TRUE(host.Failures().empty());
}
