// The thread that works a queue directory for a stand-in service: one pass at start, then a pass
// whenever it is woken (the queue's event) and every 2 seconds, or after 300 ms while the last
// pass left files that were too young to take. Used for the gateway's SMS queue and the MMSC's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct QueueWorker {
    // One pass over the queue; sets *young when it left files that may still be being written.
    void (*pass)(bool* young) = nullptr;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable wake;
    bool woken = false;
    std::thread thread;
};

// False for a file written in the last 300 ms (the writer may not be done with it), and for
// one that is gone; *young tells the first case.
bool SettledFile(const std::string& path, bool* young);

// Removes a file whose outcome has been written. When it cannot be removed (a queue directory
// the service may not write to), it is remembered as finished for the run, by path, inode and
// modification time (a new file of that name is new work), and the failure is written to the
// event log of source once: its message is never sent or logged twice.
void RemoveFinished(const std::string& path, const char* eventSource);
// True for a file RemoveFinished could not remove (and that has not changed since).
bool IsFinished(const std::string& path);

void StartQueueWorker(QueueWorker* w);
void WakeQueueWorker(QueueWorker* w);
// Sets stopping (what a pass in progress checks), wakes the thread and joins it.
void StopQueueWorker(QueueWorker* w);
