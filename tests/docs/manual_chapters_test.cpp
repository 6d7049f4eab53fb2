// The manual against the console it describes: Help opens the manual at the chapter named after
// the active page's dialog, so every page the sheet can show (its own slots and the companion
// libraries' pages) needs a chapter of that name, and every link inside the manual must lead to
// a chapter that exists. A page added without its chapter would open the manual at its start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "shell/companions.h"
#include "shell/pages.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

std::string ManualText() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(VELM_SOURCE_DIR "/docs/manual"))
        if (e.path().extension() == ".md") files.push_back(e.path());
    files.push_back(VELM_SOURCE_DIR "/docs/http-templates.md");
    std::string all;
    for (const fs::path& f : files) {
        std::ifstream in(f);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str() + "\n";
    }
    return all;
}

std::set<std::string> Matches(const std::string& text, const char* pattern) {
    std::set<std::string> out;
    std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        out.insert((*it)[1].str());
    return out;
}

}  // namespace

TEST(Manual, EveryPageHasItsChapter) {
    std::set<std::string> chapters = Matches(ManualText(), R"(\{#([A-Za-z0-9_-]+)\})");

    for (int id = 0; id < kSlotCount; ++id) {
        const char* name = GetPageSlot(static_cast<PageSlotId>(id)).resourceName;
        EXPECT_TRUE(chapters.count(name)) << "no chapter {#" << name << "} for the page \""
                                          << GetPageSlot(static_cast<PageSlotId>(id)).title << "\"";
    }

    // The sheet as the console builds it, with the companion libraries of the build loaded.
    char tmpl[] = "/tmp/velm-manual-XXXXXX";
    std::string data = std::string(mkdtemp(tmpl)) + "/";
    setenv("VELMSMS_DATA_DIR", data.c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", data.c_str(), 1);
    setenv("VELMSMS_LOG_DIR", data.c_str(), 1);
    std::string reason;
    ASSERT_TRUE(PrepareConfigurationFiles(&reason)) << reason;
    LoadCompanionLibraries();
    SheetDef sheet;
    BuildPropertySheet(&sheet);
    int companionPages = 0;
    for (const PageDef& p : sheet.pages) {
        std::string name = p.tpl ? (p.tpl->name ? p.tpl->name : "") : "";
        if (!p.tpl && p.cpage.name) {
            name = p.cpage.name;
            ++companionPages;
        }
        EXPECT_TRUE(chapters.count(name))
            << "no chapter {#" << name << "} for the page \"" << p.title << "\"";
    }
    EXPECT_GT(companionPages, 0) << "the MMSC library's pages were not checked";
    UnloadCompanionLibraries();
    fs::remove_all(data);
}

TEST(Manual, EveryLinkLeadsToAChapter) {
    std::string text = ManualText();
    std::set<std::string> chapters = Matches(text, R"(\{#([A-Za-z0-9_-]+)\})");
    for (const std::string& target : Matches(text, R"(\]\(#([^)]+)\))"))
        EXPECT_TRUE(chapters.count(target)) << "a link to #" << target << " leads nowhere";
}
