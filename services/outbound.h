// The stand-in gateway's outbound SMS queue: a worker thread takes each *.REQ of the queue
// directory and its subdirectories, finds the connection that must send it, hands it to that
// protocol's sender and writes what came of it. A request that failed for a reason that may pass
// (a server that is down, busy or silent) stays queued with [ErrorDetail] RetryCount,
// LastRetryTime, FirstAttemptTime and LastErrorInfo, and is tried again later; a request that was
// sent, or failed for good, gets its SMSOUT-YYYYMMDD.LOG line and its counters before it is
// removed, so that a crash in between sends it twice rather than losing it.
//
// Timing, for tests and for administrators who want it otherwise (environment of the service):
//   VELMSMS_RETRY_DELAY_MS    wait before the next attempt (default 30000; 60 s from the 5th on)
//   VELMSMS_RETRY_LIMIT       attempts before a request fails for good (default 10)
//   VELMSMS_SMPP_TIMEOUT_MS   time allowed for each SMPP, UCP or CIMD2 response (default 20000)
//   VELMSMS_HTTP_TIMEOUT_MS   time allowed for an HTTP connection's answer (default 30000)
//   VELMSMS_MODEM_TIMEOUT_MS  time allowed for a modem's answer while sending (default 60000)
#pragma once

#include <string>
#include <utility>

#include "queues/messagefiles.h"

// What a sender made of one attempt.
enum class SendResult { Sent, Retry, Failed };
struct SendOutcome {
    SendResult result = SendResult::Failed;
    std::string reason;           // why it was not sent (empty when sent)
    std::string messageId;        // the message centre's id, when sent and given
    bool connectionDown = false;  // the reason is the connection's (connect, TLS, login)
};

inline SendOutcome MakeOutcome(SendResult result, std::string reason, bool down = false) {
    SendOutcome o;
    o.result = result;
    o.reason = std::move(reason);
    o.connectionDown = down;
    return o;
}

// A sender: sends one request over the named connection (its section in SMSGW.INI).
using SendFn = SendOutcome (*)(const std::string& connection, const SmsFileRecord& request);

// The worker: started once the service holds its status block; woken when the console posts
// the queue's event; polls the queue every 2 seconds as well. Stop ends the attempt in progress
// (a request interrupted that way stays queued as it was) and joins the thread.
void StartOutbound();
void WakeOutbound();
void StopOutbound();
// True once StopOutbound was called: senders give up their waits.
bool OutboundStopping();
// The socket of the attempt in progress (-1: none), shut down by StopOutbound.
void SetOutboundSocket(int fd);

// One pass over the queue: every request that is due is processed. Requests written in the last
// half second are left for the next pass (the console may still be writing them): *young tells.
// Returns the number processed.
int ProcessOutboundQueue(bool* young);
// Processes one request file: route, send, and retry or outcome.
void ProcessRequestFile(const std::string& path);
