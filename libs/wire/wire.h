// What the text-framed protocol clients (UCP/EMI and CIMD2) share: bounded sends and reads on a
// connected socket, the per-socket session state (next request number, bytes received past the
// last frame), the process-wide progress callback, debug mode and response timeout, and the
// printable form of a frame for progress lines.
//
// The state here is per library: each client links its own copy, so the UCP library's timeout or
// progress callback never changes the CIMD library's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wire {

using ProgressFn = void (*)(void* context, const char* line);

long long NowMs();  // CLOCK_MONOTONIC

// Progress lines go to fn on the calling thread; null turns them off.
void SetProgress(ProgressFn fn, void* context);
void Post(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug mode 0 is quiet; from 1 on, every frame sent and received is posted as a line.
void SetDebugMode(int mode);
int DebugMode();

// Time allowed for each response, in milliseconds (default 20000, at least 100).
void SetResponseTimeout(int milliseconds);
int ResponseTimeoutMs();

enum class Io { kOk, kTimeout, kClosed, kFailed };

// Sends all of data before the deadline. A peer that reset the connection counts as closed.
Io SendAll(int sock, std::string_view data, long long deadline);
// Waits until something arrives or the deadline passes and appends what came to *pending.
// kOk may append nothing (woken without data): the caller looks again.
Io ReceiveSome(int sock, std::string* pending, long long deadline);

// The codes a library gives the shared wait for each way it can end without an answer.
struct WaitCodes {
    int timeout;    // nothing complete came in time
    int closed;     // the peer closed the connection between frames
    int malformed;  // the peer closed it in the middle of a frame
    int receive;    // the connection failed
};
// What the library's frame handler did with the bytes received so far.
enum class Handled {
    kNeedMore,  // no complete frame yet: receive more
    kNext,      // took a frame (erased from *pending) and waits on
    kDone,      // took a frame and set *result: the wait ends
};
using FrameHandler = Handled (*)(void* context, std::string* pending, int* result);
// Receives until handler says kDone or the deadline passes; returns the handler's result or
// one of codes.
int Await(int sock, std::string* pending, long long deadline, const WaitCodes& codes,
          FrameHandler handler, void* context);

// Per-socket session: a connect starts a new one, a login the first request number afresh.
struct Session {
    int next = 0;         // the request number to use next (0: none used yet)
    std::string pending;  // received bytes not taken as frames yet
};
Session TakeSession(int sock);  // the stored session (a new one when none), removed meanwhile
void PutSession(int sock, Session session);
void ForgetSession(int sock);

// Connects through the support library, posting "Connecting to host:port..." and the outcome.
// Returns IPV6ConnectToINetServer's result (0, an errno value or IPV6_ERR_*).
int Connect(int sock, const char* host, unsigned short port);
// The library's code for a failed connect: resolveCode for a name that was not found (or an
// Android device name), argumentCode for a bad argument, else connectBase + errno.
int ConnectFailureCode(int result, int resolveCode, int argumentCode, int connectBase);

// A frame as a progress line shows it: control bytes as <STX>, <ETX>, <TAB> or <XX> (hex), cut
// after limit characters with the byte count appended.
std::string Printable(std::string_view frame, size_t limit = 300);

}  // namespace wire
