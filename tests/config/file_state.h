// What a file is (text, inode, mode, size, modification time), to tell that nothing wrote over
// it, replaced it or changed its mode.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/config/temp_dir.h"

struct FileState {
    std::string text;
    struct stat st {};
};

inline FileState StateOf(const std::string& path) {
    FileState f;
    lstat(path.c_str(), &f.st);
    // Not a FIFO (it would wait for a writer), nor a sparse file bigger than the reader takes.
    if (S_ISREG(f.st.st_mode) && f.st.st_size < (16 << 20)) f.text = ReadFile(path);
    return f;
}

inline void ExpectUntouched(const FileState& before, const std::string& path,
                            const std::string& what) {
    FileState after = StateOf(path);
    EXPECT_EQ(after.text, before.text) << what;
    EXPECT_EQ(after.st.st_ino, before.st.st_ino) << what << ": the file was replaced";
    EXPECT_EQ(after.st.st_mode, before.st.st_mode) << what;
    EXPECT_EQ(after.st.st_size, before.st.st_size) << what;
    EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec) << what;
    EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec) << what;
}
