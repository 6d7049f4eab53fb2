// The Statistics dialog: a connection's day counter files read year by year into the list of
// days and monthly totals.
#include "monitor/stats_dialog.h"

#include <cinttypes>
#include <cstdio>

#include "platform/files.h"

namespace {

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

// Counter files of years before this one are never looked for.
constexpr int kFirstYear = 2000;

// Days in a month by the counter files' leap rule.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1-12. Unlike DayIndex, this function does not clamp it.
    return month == 2 && IsCounterLeapYear(year) ? 29 : kDays[month - 1];
}

const char* const kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// chartYear is the year whose chart is shown. It is 0 when no line is selected, and -1 after
// Rebuild to force the next ShowChart to set a chart.
struct StatsState {
    std::string name;
    bool received = false;
    std::vector<YearCounters> years;
    int chartYear = 0;
};

// The chart follows the year of the selected line.
void ShowChart(Window* w, StatsState& s) {
    int line = GetSelection(w, IDC_STATS_LIST);
    // Each list item's data is the year that StatisticsLines stored with it. With no selection the
    // year is 0, which matches no file year, so the empty chart is shown.
    int year = line >= 0 ? static_cast<int>(ItemData(w, IDC_STATS_LIST, line)) : 0;
    // Moving between lines of the same year keeps the current chart instead of rebuilding it.
    if (year == s.chartYear && GetChart(w, IDC_STATS_CHART)) return;
    s.chartYear = year;
    for (const YearCounters& y : s.years)
        if (y.year == year) {
            SetChart(w, IDC_STATS_CHART, StatisticsChart(y, s.received));
            return;
        }
    SetChart(w, IDC_STATS_CHART, EmptyStatisticsChart(s.received));
}

void Rebuild(Window* w, StatsState& s) {
    int year, month, day;
    LocalToday(&year, &month, &day);
    s.received = IsChecked(w, IDC_STATS_RECEIVED);
    // Every rebuild rereads all files from kFirstYear through this year, so switching between Sent
    // and Received always shows the current contents.
    s.years = ReadConnectionYears(s.name, s.received, year);
    std::vector<StatisticsLine> lines = StatisticsLines(s.years);
    ClearItems(w, IDC_STATS_LIST);
    for (const StatisticsLine& line : lines) AddItem(w, IDC_STATS_LIST, line.text, line.year);
    // Lines are in date order, so the last one is the newest day or month total. With no lines,
    // last is -1 and nothing is made visible.
    int last = static_cast<int>(lines.size()) - 1;
    SetSelection(w, IDC_STATS_LIST, last);
    if (last >= 0) EnsureVisible(w, IDC_STATS_LIST, last);
    // Sent and Received can have the same selected year. Without the reset, ShowChart would keep
    // the other direction's chart.
    s.chartYear = -1;
    ShowChart(w, s);
}

const DialogTemplate kStatsTemplate = {
    "DIALOG_STATS",
    "Statistics",
    {
        {Label("", 60, IDC_STATS_NAME)},
        {Radio(IDC_STATS_SENT, "Messages Sent", UI_GROUPSTART),
         Radio(IDC_STATS_RECEIVED, "Messages Received")},
        // The counts sit at the tab stop (130 dialog units, about 33 characters).
        {ListBox(IDC_STATS_LIST, 52, 12, 0, "33")},
        {Chart(IDC_STATS_CHART, 96, 14)},
        {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
    },
    98};

intptr_t StatsProc(Window* w, const Event& e) {
    StatsState* s = DialogState<StatsState>(w, e);
    if (!s) return 0;
    switch (e.msg) {
        case UI_INIT:
            // The parameter is the address of the string that StatisticsDialog passes to
            // DialogBox.
            s->name = *static_cast<const std::string*>(GetDialogParam(w));
            SetText(w, IDC_STATS_NAME, s->name);
            // Sent is checked before Rebuild, so the first build reads
            // IsChecked(IDC_STATS_RECEIVED) as unchecked and shows sent messages.
            SetCheck(w, IDC_STATS_SENT, true);
            Rebuild(w, *s);
            return 1;
        case UI_COMMAND:
            switch (e.id) {
                case IDC_STATS_SENT:
                case IDC_STATS_RECEIVED:
                    if (e.code == UI_CLICKED) Rebuild(w, *s);
                    return 1;
                case IDC_STATS_LIST:
                    if (e.code == UI_SELCHANGE) ShowChart(w, *s);
                    return 1;
                case IDOK:
                    EndDialog(w, 1);
                    return 1;
                case IDCANCEL:
                    EndDialog(w, 0);
                    return 1;
            }
            return 0;
    }
    return 0;
}

}  // namespace

std::vector<YearCounters> ReadConnectionYears(const std::string& connectionName, bool received,
                                              int lastYear) {
    std::vector<YearCounters> years;
    for (int year = kFirstYear; year <= lastYear; ++year) {
        // A year without a file is left out; one that cannot be read counts nothing.
        std::string path = ConnectionCounterPath(connectionName, year, received);
        uint64_t size;
        std::string why;
        // RegularFileSize is used only as an existence and type check. The size and the reason are
        // discarded.
        if (!files::RegularFileSize(path, &size, &why)) continue;
        years.push_back({year, ReadDayCounterFile(path)});
    }
    return years;
}

// Lines come in date order. Each day with a nonzero count gets a line such as "March 5, 2024\t12
// messages". A month with any count then gets its TOTAL line. Days and months at zero produce
// nothing.
std::vector<StatisticsLine> StatisticsLines(const std::vector<YearCounters>& years) {
    std::vector<StatisticsLine> lines;
    char buf[128];
    for (const YearCounters& y : years) {
        for (int month = 1; month <= 12; ++month) {
            // Summed in 64 bits: a month of large daily counts is shown whole.
            uint64_t total = 0;
            for (int day = 1; day <= DaysInMonth(y.year, month); ++day) {
                uint32_t count = y.days[DayIndex(y.year, month, day)];
                if (!count) continue;
                total += count;
                std::snprintf(buf, sizeof buf, "%s %d, %d\t%" PRIu32 " messages",
                              kMonthNames[month - 1], day, y.year, count);
                // The year tag is what ShowChart reads back through ItemData.
                lines.push_back({buf, y.year});
            }
            if (!total) continue;
            std::snprintf(buf, sizeof buf, "   TOTAL - %s %d\t%" PRIu64 " messages",
                          kMonthNames[month - 1], y.year, total);
            lines.push_back({buf, y.year});
        }
    }
    return lines;
}

ChartData StatisticsChart(const YearCounters& y, bool received) {
    ChartData c;
    const char* what = received ? "Received" : "Sent";
    c.title = std::string("Messages ") + what + " in " + std::to_string(y.year);
    // In a non-leap year the last counter, index 365, is not charted.
    c.slots = IsCounterLeapYear(y.year) ? 366 : 365;
    c.bars.name = "Messages per day";
    c.bars.values.assign(y.days.begin(), y.days.begin() + c.slots);
    c.line.name = "Monthly total";
    uint64_t total = 0, busiestDay = 0, busiestMonth = 0;
    std::string busiestDayName, busiestMonthName;
    for (int month = 1; month <= 12; ++month) {
        int first = DayIndex(y.year, month, 1);
        int days = DaysInMonth(y.year, month);
        uint64_t sum = 0;
        for (int day = 1; day <= days; ++day) {
            uint32_t count = y.days[DayIndex(y.year, month, day)];
            sum += count;
            // The comparison is strict, so ties keep the earliest day. The same holds for months
            // below. A year of zeros leaves both names empty.
            if (count > busiestDay) {
                busiestDay = count;
                busiestDayName = std::string(kMonthNames[month - 1]) + " " + std::to_string(day);
            }
        }
        c.tickAt.push_back(first);
        c.ticks.push_back(kMonthShort[month - 1]);
        c.line.values.push_back(sum);
        // The monthly point sits mid-month. March 2024 has first = 60 and 31 days, so its point is
        // at 60 + 15 = 75.
        c.line.at.push_back(first + days / 2);
        c.line.labels.push_back(std::string(kMonthNames[month - 1]) + " " + std::to_string(y.year));
        total += sum;
        if (sum > busiestMonth) {
            busiestMonth = sum;
            busiestMonthName = kMonthNames[month - 1];
        }
    }
    c.summary = std::to_string(total) + " messages " + (received ? "received" : "sent") + " in " +
                std::to_string(y.year) + ".";
    // The busiest sentence is added only when something was counted, since the names stay empty
    // otherwise.
    if (total)
        c.summary += " Busiest day " + busiestDayName + " (" + std::to_string(busiestDay) +
                     "), busiest month " + busiestMonthName + " (" + std::to_string(busiestMonth) +
                     ").";
    return c;
}

ChartData EmptyStatisticsChart(bool received) {
    ChartData c;
    c.title = received ? "Messages Received" : "Messages Sent";
    c.summary =
        std::string("No messages ") + (received ? "received" : "sent") + " over this connection.";
    return c;
}

void StatisticsDialog(Window* owner, const std::string& connectionName) {
    std::string name = connectionName;
    // The local copy lives until DialogBox returns, and UI_INIT reads it through GetDialogParam.
    DialogBox(owner, kStatsTemplate, StatsProc, &name);
}
