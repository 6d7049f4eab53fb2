// The per-installation suffix of the names the services and their consoles share: the default
// data directory keeps the plain names, every other directory gets its own suffix, and every
// spelling of one directory gets the same one (the console, the services and the libraries
// each form the name from the directory text they were given).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/shm.h"

namespace fs = std::filesystem;

TEST(InstallationSuffix, DefaultDirectoryKeepsThePlainNames) {
    for (const char* dir : {"/var/lib/velmsms/", "/var/lib/velmsms", "/var//lib/velmsms/./",
                            "/var/lib/other/../velmsms"})
        EXPECT_EQ(shm::InstallationSuffix(dir), "") << dir;
}

TEST(InstallationSuffix, OtherDirectoriesGetAStableSuffixOfTheirOwn) {
    char tmpl[] = "/tmp/velm-names-XXXXXX";
    std::string root = mkdtemp(tmpl);
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    fs::create_directory_symlink(root + "/a", root + "/link-to-a");
    std::string a = shm::InstallationSuffix(root + "/a/");
    ASSERT_EQ(a.size(), 17u);
    EXPECT_EQ(a[0], '-');
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 1), std::string::npos) << a;

    std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(root.c_str()), 0);
    const std::string sameAsA[] = {
        root + "/a", root + "//a/./", root + "/b/../a", root + "/link-to-a/", "a", "./a/"};
    for (const std::string& dir : sameAsA) EXPECT_EQ(shm::InstallationSuffix(dir), a) << dir;
    ASSERT_EQ(chdir(cwd.c_str()), 0);

    EXPECT_NE(shm::InstallationSuffix(root + "/b/"), a);
    EXPECT_NE(shm::InstallationSuffix(root + "/a/b/"), a);
    // A directory not made yet is named by its text, the same before and after it is made.
    std::string later = shm::InstallationSuffix(root + "/later");
    fs::create_directories(root + "/later");
    EXPECT_EQ(shm::InstallationSuffix(root + "/later/"), later);
    // The same directory gives the same name in every build: consoles and services of
    // different builds still meet.
    EXPECT_EQ(shm::InstallationSuffix("/srv/velm-a/"), "-c4b0c3858d76ba95");
    fs::remove_all(root);
}
