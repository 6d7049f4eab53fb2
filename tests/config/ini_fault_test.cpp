// INI writes under real concurrency and real crashes: separate processes, SIGKILL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/ini.h"
#include "tests/config/temp_dir.h"

namespace {

// Four forked processes each write 150 keys, the odd-numbered ones into the shared SMSGW section
// and the even ones into a section of their own, so the file should end with 600 new keys. A
// missing count of zero shows that no rewrite dropped a key another process had just written, and
// Modem1 must outlast all 600 rewrites.
TEST(IniFaults, ConcurrentWritersLoseNoKey) {
    TempDir dir;
    std::string path = dir / "SMSGW.INI";
    WriteFile(path, "[SMSGW]\nModem1=COM1:\n");
    const int kProcs = 4, kKeys = 150;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves with _exit so that it skips the gtest teardown and exit handlers it
        // inherited from the parent; exit code 2 marks a write that returned false.
        if (pid == 0) {
            for (int k = 0; k < kKeys; ++k) {
                // Both shared and private sections, so writers race on the same lines too.
                std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
                // For p=0, k=1 the key P0K1 goes to SMSGW; for k=0 the key P0K0 goes to Proc0.
                bool ok = ini::WriteString(path, k % 2 ? "SMSGW" : "Proc" + std::to_string(p), key,
                                           std::to_string(k));
                if (!ok) _exit(2);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Discards any parsed copy this process holds, so the check parses the file as the children
    // left it.
    ini::DropCache();
    int missing = 0;
    for (int p = 0; p < kProcs; ++p)
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            std::string sec = k % 2 ? "SMSGW" : "Proc" + std::to_string(p);
            if (ini::ReadString(path, sec, key, "?") != std::to_string(k)) ++missing;
        }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(ini::ReadString(path, "SMSGW", "Modem1"), "COM1:");
}

// Every version the writer produces is self-consistent: all keys carry the generation number.
bool ConsistentVersion(const std::string& path, int* generation) {
    ini::DropCache();
    std::string text = ReadFile(path);
    // An empty file, or one whose text does not end in a line end, counts as a torn version.
    if (text.empty() || text.back() != '\n') return false;
    // The empty default makes a missing Gen key fail the check rather than match.
    std::string gen = ini::ReadString(path, "Gen", "n", "");
    if (gen.empty()) return false;
    // All 40 data keys must equal the generation; a mix of two numbers would mean a batch was
    // applied only in part.
    for (int k = 0; k < 40; ++k)
        if (ini::ReadString(path, "Data", "k" + std::to_string(k), "") != gen) return false;
    *generation = std::stoi(gen);
    return true;
}

// Each round a forked child rewrites the file without end, every batch setting Gen and 40 Data
// keys to the next generation. The parent kills it after 0.2 to 20 ms and checks three things: the
// file holds one whole generation, that generation is never older than the one seen before, and
// all 400 filler lines remain.
TEST(IniFaults, WriterKilledAtRandomMomentsLeavesOldOrNewVersion) {
    TempDir dir;
    std::string path = dir / "SMSGW.INI";
    std::vector<ini::Change> first;
    first.push_back({"Gen", std::string("n"), std::string("0")});
    for (int k = 0; k < 40; ++k) first.push_back({"Data", "k" + std::to_string(k), std::string("0")});
    ASSERT_TRUE(ini::Apply(path, first));
    // A large filler makes each rewrite take long enough to be interrupted part way.
    std::vector<ini::Change> filler;
    // 400 values of 1000 bytes make the file about 400 KB.
    for (int k = 0; k < 400; ++k)
        filler.push_back({"Filler", "big" + std::to_string(k), std::string(1000, 'f')});
    ASSERT_TRUE(ini::Apply(path, filler));

    // A fixed seed repeats the same kill delays on every run.
    std::mt19937 rng(12345);
    int last = 0;
    for (int round = 0; round < 40; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Starting from last + 1 keeps generations rising across rounds; the loop has no exit,
            // so only SIGKILL ends the child.
            for (int g = last + 1;; ++g) {
                std::vector<ini::Change> version;
                version.push_back({"Gen", std::string("n"), std::to_string(g)});
                for (int k = 0; k < 40; ++k)
                    version.push_back({"Data", "k" + std::to_string(k), std::to_string(g)});
                ini::Apply(path, version);
            }
        }
        // usleep takes microseconds, so the delay is 200 to 20000, that is 0.2 to 20 ms.
        usleep(std::uniform_int_distribution<int>(200, 20000)(rng));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        int gen = -1;
        ASSERT_TRUE(ConsistentVersion(path, &gen)) << "round " << round;
        // Equal is allowed: the child may die before its first Apply of the round completes.
        EXPECT_GE(gen, last);
        last = gen;
        std::vector<std::string> lines;
        ASSERT_TRUE(ini::ReadSection(path, "Filler", &lines));
        EXPECT_EQ(lines.size(), 400u);
    }
    // The writes went on after all the kills: a stale lock would have stopped them.
    ASSERT_TRUE(ini::WriteString(path, "Gen", "n", "final"));
    EXPECT_EQ(ini::ReadString(path, "Gen", "n"), "final");
}

}  // namespace
