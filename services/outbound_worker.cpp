// The queue worker thread of the stand-in services.
#include "services/outbound_worker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <tuple>

#include "libs/smsuser/eventlog.h"

namespace {

// Finished files that could not be removed: path -> (inode, modification time in ns).
std::mutex g_finishedLock;
// This map is guarded by g_finishedLock. It is shared by RemoveFinished, IsFinished and every
// worker thread.
std::map<std::string, std::tuple<ino_t, long long>> g_finished;

// Identifies a file by inode plus modification time in nanoseconds. For example, 10 s and 5 ns
// give 10000000005.
bool Identity(const std::string& path, std::tuple<ino_t, long long>* id) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    *id = {st.st_ino, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    return true;
}

}  // namespace

void RemoveFinished(const std::string& path, const char* eventSource) {
    std::tuple<ino_t, long long> id;
    // The identity is read before unlink, while the file is surely still there.
    bool known = Identity(path, &id);
    // A file that is already gone counts as removed.
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return;
    std::string text = "Cannot remove " + path +
                       " after its outcome was written: " + strerror(errno) +
                       ". It is not processed again while the service runs.";
    std::lock_guard<std::mutex> hold(g_finishedLock);
    // A file whose identity could not be read is neither remembered nor logged. A path already in
    // the map is not logged again.
    if (known && g_finished.emplace(path, id).second)
        EventLogWrite(eventSource, VELM_EVENT_ERROR, text.c_str());
}

bool IsFinished(const std::string& path) {
    std::lock_guard<std::mutex> hold(g_finishedLock);
    auto it = g_finished.find(path);
    if (it == g_finished.end()) return false;
    std::tuple<ino_t, long long> id;
    if (Identity(path, &id) && id == it->second) return true;
    // Erasing here means a changed or vanished file at this path is treated as unseen from now on.
    g_finished.erase(it);  // gone or replaced: new work
    return false;
}

// *young is only ever set, never cleared, so the caller starts it at false. A gone file returns
// false and leaves it alone.
bool SettledFile(const std::string& path, bool* young) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A modification time in the future also counts as young.
    if (std::chrono::system_clock::now() - written < std::chrono::milliseconds(300)) {
        *young = true;
        return false;
    }
    return true;
}

void StartQueueWorker(QueueWorker* w) {
    w->stopping = false;
    w->thread = std::thread([w] {
        std::unique_lock<std::mutex> hold(w->lock);
        // A zero first interval makes the first pass run right after start.
        auto interval = std::chrono::milliseconds(0);
        while (!w->stopping) {
            // The predicate is tested under the lock, so a wake or stop that came before the wait
            // is not lost.
            w->wake.wait_for(hold, interval, [w] { return w->woken || w->stopping.load(); });
            w->woken = false;
            if (w->stopping) break;
            // The lock is released during the pass so that WakeQueueWorker and StopQueueWorker do
            // not wait for a whole pass. A wake during the pass leaves woken set, and the next
            // wait returns at once.
            hold.unlock();
            bool young = false;
            w->pass(&young);
            hold.lock();
            interval = std::chrono::milliseconds(young ? 300 : 2000);
        }
    });
}

void WakeQueueWorker(QueueWorker* w) {
    std::lock_guard<std::mutex> hold(w->lock);
    w->woken = true;
    w->wake.notify_one();
}

void StopQueueWorker(QueueWorker* w) {
    {
        std::lock_guard<std::mutex> hold(w->lock);
        // Setting stopping under the lock keeps the thread from testing the predicate and then
        // sleeping through this notify.
        w->stopping = true;
        w->wake.notify_one();
    }
    // A worker that was never started has no joinable thread, so stopping it just returns.
    if (w->thread.joinable()) w->thread.join();
}
