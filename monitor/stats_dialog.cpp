// The Statistics dialog: a connection's day counter files read year by year into the list of
// days and monthly totals.
#include "monitor/stats_dialog.h"

#include <cinttypes>
#include <cstdio>

#include "monitor/files.h"

namespace {

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

constexpr int kFirstYear = 2000;

// Days in a month by the counter files' leap rule.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsCounterLeapYear(year) ? 29 : kDays[month - 1];
}

struct StatsState {
    std::string name;
    std::vector<StatisticsLine> lines;
};

void Rebuild(Window* w, StatsState& s) {
    int year, month, day;
    LocalToday(&year, &month, &day);
    bool received = IsChecked(w, IDC_STATS_RECEIVED);
    s.lines = StatisticsLines(ReadConnectionYears(s.name, received, year));
    ClearItems(w, IDC_STATS_LIST);
    for (const StatisticsLine& line : s.lines) AddItem(w, IDC_STATS_LIST, line.text, line.year);
    int last = static_cast<int>(s.lines.size()) - 1;
    SetSelection(w, IDC_STATS_LIST, last);
    if (last >= 0) EnsureVisible(w, IDC_STATS_LIST, last);
}

const DialogTemplate kStatsTemplate = {
    "DIALOG_STATS",
    "Statistics",
    {
        {Label("", 60, IDC_STATS_NAME)},
        {Radio(IDC_STATS_SENT, "Messages Sent", UI_GROUPSTART),
         Radio(IDC_STATS_RECEIVED, "Messages Received")},
        // The counts sit at the tab stop (130 dialog units, about 33 characters).
        {ListBox(IDC_STATS_LIST, 52, 18, 0, "33")},
        {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
    },
    60};

intptr_t StatsProc(Window* w, const Event& e) {
    StatsState* s = DialogState<StatsState>(w, e);
    if (!s) return 0;
    switch (e.msg) {
        case UI_INIT:
            s->name = *static_cast<const std::string*>(GetDialogParam(w));
            SetText(w, IDC_STATS_NAME, s->name);
            SetCheck(w, IDC_STATS_SENT, true);
            Rebuild(w, *s);
            return 1;
        case UI_COMMAND:
            switch (e.id) {
                case IDC_STATS_SENT:
                case IDC_STATS_RECEIVED:
                    if (e.code == UI_CLICKED) Rebuild(w, *s);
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
        if (!monitorfs::RegularFileSize(path, &size, &why)) continue;
        years.push_back({year, ReadDayCounterFile(path)});
    }
    return years;
}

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

void StatisticsDialog(Window* owner, const std::string& connectionName) {
    std::string name = connectionName;
    DialogBox(owner, kStatsTemplate, StatsProc, &name);
}
