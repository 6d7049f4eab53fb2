// A directory made unwritable for the length of a scope: chattr +i stops root too; other users
// are stopped by the permission bits.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

struct Unwritable {
    std::string path;
    explicit Unwritable(const std::string& p) : path(p) {
        if (geteuid() == 0)
            EXPECT_EQ(std::system(("chattr +i '" + path + "'").c_str()), 0);
        else
            chmod(path.c_str(), 0555);
    }
    ~Unwritable() {
        if (geteuid() == 0)
            std::system(("chattr -i '" + path + "'").c_str());
        else
            chmod(path.c_str(), 0755);
    }
};
