// Plain socket I/O with poll() deadlines; MSG_NOSIGNAL keeps a peer that has gone from raising
// SIGPIPE in the console.
#include "platform/socket_io.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

namespace sockio {
namespace {

// CLOCK_MONOTONIC is used so that a change of the wall clock neither shortens nor stretches a
// deadline.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until the socket is ready for events or the deadline passes: 1 ready, 0 timed out,
// -1 error (errno).
int WaitReady(int sock, short events, long long deadline) {
    for (;;) {
        // The time left is recomputed on each pass, so a poll cut short by a signal (EINTR) waits
        // only for the rest. A poll that times out loops back and returns 0 here.
        long long left = deadline - NowMs();
        if (left <= 0) return 0;
        pollfd p{sock, events, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0) return 1;
        if (n < 0 && errno != EINTR) return -1;
    }
}

}  // namespace

bool SendAll(int sock, std::string_view data, int timeoutMs, std::string* why) {
    long long deadline = NowMs() + timeoutMs;
    size_t done = 0;
    // Empty data returns true without waiting. MSG_DONTWAIT keeps each send from blocking past the
    // deadline. A partial send advances done, and the loop waits for room again.
    while (done < data.size()) {
        int ready = WaitReady(sock, POLLOUT, deadline);
        if (ready <= 0) {
            *why = ready == 0 ? "timed out" : strerror(errno);
            return false;
        }
        ssize_t n = send(sock, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n < 0) {
            *why = strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

long Receive(int sock, char* buffer, size_t size, int timeoutMs, std::string* why) {
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        int ready = WaitReady(sock, POLLIN, deadline);
        if (ready == 0) return kTimedOut;
        if (ready < 0) {
            *why = strerror(errno);
            return kError;
        }
        ssize_t n = recv(sock, buffer, size, MSG_DONTWAIT);
        // A count of 0 means the peer closed the connection, which is kClosed. EAGAIN after a
        // ready poll goes back to waiting.
        if (n >= 0) return static_cast<long>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        *why = strerror(errno);
        return kError;
    }
}

}  // namespace sockio
