// The queue worker thread of the stand-in services.
#include "services/outbound_worker.h"

#include <sys/stat.h>

#include <chrono>

bool SettledFile(const std::string& path, bool* young) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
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
        auto interval = std::chrono::milliseconds(0);
        while (!w->stopping) {
            w->wake.wait_for(hold, interval, [w] { return w->woken || w->stopping.load(); });
            w->woken = false;
            if (w->stopping) break;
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
        w->stopping = true;
        w->wake.notify_one();
    }
    if (w->thread.joinable()) w->thread.join();
}
