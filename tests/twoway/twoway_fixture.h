// Scratch files for the 2-Way tests: programs made executable or not, links, and the 2-Way page
// on a sheet of its own with hooks that record what the page asked of the rest of the program.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/connections/fixture.h"
#include "twoway/twoway_page.h"
#include "ui/testhost.h"

// A file (its directories made) with the given mode.
inline void MakeFile(const std::string& path, mode_t mode,
                     const std::string& text = "#!/bin/sh\n") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}
inline void MakeProgram(const std::string& path) {
    MakeFile(path, 0755);
}
inline void MakeLink(const std::string& target, const std::string& link) {
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// A search that sees only what a test puts under root (no $PHPRC, no $PATH, no mounts).
inline PhpSearch FakeSearch(const std::string& root) {
    PhpSearch s;
    s.root = root;
    s.phprc = "";
    s.path = "";
    s.mountInfo = root + "no-mountinfo";
    return s;
}

struct TwoWaySheet {
    TestHost& host;
    SheetDef def;
    Window* sheet = nullptr;
    Window* page = nullptr;
    static std::vector<int> restarts;  // modes the page restarted the gateway with
    static bool Restart(int mode) {
        restarts.push_back(mode);
        return true;
    }
    ~TwoWaySheet() {
        if (host.Ended(sheet)) return;
        if (UnsavedChanges() || SheetHasChanges()) host.AnswerNext(IDYES);
        host.ClickSheetButton(sheet, IDCANCEL);
    }
    TwoWaySheet(TestHost& h, const PhpSearch& search, TwoWayPageHooks hooks = {}) : host(h) {
        restarts.clear();
        hooks.restartGateway = Restart;
        hooks.phpSearch = search;
        SetTwoWayPageHooks(hooks);
        def.pages.push_back({"2-Way", &TwoWayPageTemplate(), TwoWayPageProc});
        sheet = host.OpenSheet(def);
        page = PageWindow(sheet, 0);
    }
    std::vector<std::string> Items(int id = IDC_RECV_TABLE) const {
        std::vector<std::string> items;
        for (int i = 0; i < ItemCount(page, id); ++i) items.push_back(ItemText(page, id, i));
        return items;
    }
};
inline std::vector<int> TwoWaySheet::restarts;
