// The account statistics dialog.
#include "users/user_stats.h"

#include "monitor/counters.h"
#include "platform/files.h"
#include "users/usage.h"

namespace {

const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

int DaysIn(int year, int month) {
    // DaysIn expects month 1..12; the table holds 28 for February and the leap case gives 29.
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsCounterLeapYear(year) ? 29 : kDays[month - 1];
}

const DialogTemplate& StatsTemplate() {
    static const DialogTemplate tpl = {
        DIALOG_USERSTATS,
        "Statistics",
        {
            {ListBox(IDC_USERSTATS_LIST, 60, 16, 0, "32")},
            {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        }};
    return tpl;
}

intptr_t StatsProc(Window* w, const Event& e) {
    if (e.msg == UI_INIT) {
        // The parameter points at the string UserStatsDialog keeps on its stack while DialogBox
        // runs.
        const std::string& account = *static_cast<const std::string*>(GetDialogParam(w));
        int year, month, day;
        LocalToday(&year, &month, &day);
        for (const std::string& line : AccountStatsLines(account, year))
            AddItem(w, IDC_USERSTATS_LIST, line);
        int n = ItemCount(w, IDC_USERSTATS_LIST);
        // Selects the last line, which is the latest month's total.
        if (n > 0) SetSelection(w, IDC_USERSTATS_LIST, n - 1);
    } else if (e.msg == UI_COMMAND && e.code == UI_CLICKED && (e.id == IDOK || e.id == IDCANCEL)) {
        EndDialog(w, e.id == IDOK ? 1 : 0);
        return 1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> AccountStatsLines(std::string_view account, int throughYear) {
    std::vector<std::string> lines;
    // Every year from 2000 through throughYear; years without a regular usage file are skipped,
    // and a throughYear before 2000 gives no lines.
    for (int year = 2000; year <= throughYear; ++year) {
        std::string path = UsageCounterPath(account, year);
        if (path.empty() || !files::IsRegularFile(path)) continue;
        DayCounters counts = ReadDayCounterFile(path);
        for (int month = 1; month <= 12; ++month) {
            uint64_t total = 0;
            for (int day = 1; day <= DaysIn(year, month); ++day) {
                uint32_t n = counts[size_t(DayIndex(year, month, day))];
                // Days with no messages get no line; a month whose days are all zero gets no total
                // line either.
                if (n == 0) continue;
                total += n;
                lines.push_back(std::string(kMonths[month - 1]) + " " + std::to_string(day) + ", " +
                                std::to_string(year) + "\t" + std::to_string(n) + " messages");
            }
            // The total follows that month's day lines: 57 on October 21 and 3 on October 22 give
            // two day lines, then "   TOTAL - October 2015\t60 messages".
            if (total != 0)
                lines.push_back(std::string("   TOTAL - ") + kMonths[month - 1] + " " +
                                std::to_string(year) + "\t" + std::to_string(total) + " messages");
        }
    }
    return lines;
}

intptr_t UserStatsDialog(Window* owner, const std::string& account) {
    // Copied so that the dialog parameter points at a string owned by this call for as long as
    // DialogBox runs.
    std::string name = account;
    return DialogBox(owner, StatsTemplate(), StatsProc, &name);
}
