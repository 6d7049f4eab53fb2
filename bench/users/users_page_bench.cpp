// The SMS Users page with 100000 accounts: the page opened and its first screen of rows drawn,
// and type-ahead in its list, one key at a time; each beside the sqlite3 command-line tool
// listing the same first rows or finding the same first match in the same database.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/users/store_fixture.h"
#include "config/settings.h"
#include "ui/testhost.h"
#include "users/users_page.h"

namespace {

using namespace bench_store;

constexpr int kScreenRows = 20;

struct OpenPage {
    TestHost host;
    SheetDef def;
    Window* sheet = nullptr;
    Window* page = nullptr;
    OpenPage() {
        def.pages.push_back({"SMS Users", &UsersPageTemplate(), UsersPageProc});
        sheet = host.OpenSheet(def);
        page = PageWindow(sheet, 0);
    }
    ~OpenPage() { host.ClickSheetButton(sheet, IDCANCEL); }
};

void BM_UsersPage_FirstScreen(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        OpenPage p;
        for (int row = 0; row < kScreenRows; ++row)
            for (int col = 0; col < 2; ++col)
                bytes += p.host.RowText(p.page, IDC_USERS_LIST, row, col).size();
        if (ItemCount(p.page, IDC_USERS_LIST) != kAccounts) state.SkipWithError("rows missing");
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_UsersPage_FirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Cli_FirstScreen(benchmark::State& state) {
    for (auto _ : state)
        Sqlite3Cli("SELECT name, substr(record, 103, 101) FROM accounts ORDER BY id LIMIT 20");
}
BENCHMARK(BM_Sqlite3Cli_FirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// A name typed letter by letter, each key a search of the whole store.
const char kTyped[] = "victor12";

void BM_UsersPage_TypeAheadPerKey(benchmark::State& state) {
    OpenPage p;
    size_t typed = 0;
    for (auto _ : state) {
        typed = typed % (sizeof kTyped - 1) + 1;
        p.host.TypeAhead(p.page, IDC_USERS_LIST, std::string(kTyped, typed));
    }
    state.SetLabel("selected row " + std::to_string(GetSelection(p.page, IDC_USERS_LIST)));
}
BENCHMARK(BM_UsersPage_TypeAheadPerKey)->Unit(benchmark::kMicrosecond);

void BM_Sqlite3Cli_TypeAheadPerKey(benchmark::State& state) {
    size_t typed = 0;
    for (auto _ : state) {
        typed = typed % (sizeof kTyped - 1) + 1;
        Sqlite3Cli("SELECT min(id) FROM accounts WHERE name LIKE '" + std::string(kTyped, typed) +
                   "%'");
    }
}
BENCHMARK(BM_Sqlite3Cli_TypeAheadPerKey)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakeStore();
    std::ofstream(gDir + "SMSGW.INI") << "[SMSGW]\n";
    std::ofstream(gDir + "MMSC.INI") << "";
    SetConfigurationPaths(gDir + "SMSGW.INI", gDir + "MMSC.INI");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SMSCloseUserFile(gHandle);
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
