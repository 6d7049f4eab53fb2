// A small HTTP/1.1 server for the console's window: one thread with epoll accepts, reads and
// writes every connection, so a slow or idle client costs a file descriptor and never a thread.
//
// What it guarantees against clients that misbehave:
// - one listener per address (no SO_REUSEPORT): a second server on the same port fails to bind;
// - the request head (and the TLS handshake) must arrive within a total deadline;
// - connections per client address and in all are capped; when a new connection finds its
//   address at the cap, the oldest connection of that address still waiting for a request head
//   is closed to make room, and when there is none the new one is refused and closed (a
//   connection that was answered and is only closing no longer counts); a new connection is
//   read at once, so a client that sent its request is served before anyone can push it out;
// - a request the checker refuses (and every answer of 400 or above) closes its connection,
//   before any body is read;
// - bodies are read up to a limit, files are streamed in chunks, event streams are written
//   without blocking and dropped when their client stops reading.
// TLS through OpenSSL when a certificate and key are given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httpd {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;   // "GET", "POST", ...
    std::string target;   // as sent: path and query
    std::string path;     // percent-decoded, without the query
    std::string query;    // raw text after '?'
    std::string version;  // "HTTP/1.1" or "HTTP/1.0"
    Fields headers;       // names as sent
    std::string body;
    std::string peer;  // client address ("127.0.0.1", "::1")
};

// The first value of a header (names compared without regard to case); "" when absent.
std::string Header(const Request& req, std::string_view name);
bool HasHeader(const Request& req, std::string_view name);

// Decodes an application/x-www-form-urlencoded text (a query or a form body).
Fields ParseForm(std::string_view text);
// The first value of a field; "" when absent (*present tells the two apart).
std::string FormValue(const Fields& fields, std::string_view name, bool* present = nullptr);

// Parses a request head (request line and header lines, up to and without the blank line).
// False when it is malformed; *status then holds the answer to give (400, 414, 501, 505).
bool ParseHead(std::string_view head, Request* req, int* status);

// An endless response (server-sent events): Pull appends what is new to *out and answers false
// once the stream should end. The server calls it from its thread when the stream starts,
// after Wake, and on every tick (250 ms), and only while little of what it wrote before is
// still waiting to go out, so a client that reads slowly is asked less often rather than
// buffered without end. Closed runs once when the stream ends for any reason.
struct Stream {
    std::function<bool(std::string* out)> pull;
    std::function<void()> closed;
};

struct Response {
    int status = 200;
    Fields headers;
    std::string body;
    int fileFd = -1;  // a file sent after the headers, fileSize bytes; the server closes it
    uint64_t fileSize = 0;
    Stream stream;  // set: an event stream instead of a body
};

struct Options {
    size_t maxBody = 4u << 20;
    int headDeadlineMs = 10000;  // accept (or first byte after a previous request) to full head
    int bodyDeadlineMs = 30000;  // full head to full body
    int idleMs = 60000;          // keep-alive wait for the next request
    int stallMs = 30000;         // a client that takes nothing of an answer for this long
    int maxPerAddress = 32;
    int maxConnections = 256;
    Fields defaultHeaders;  // added to every answer that does not set the same name
    // Called with the request head before its body is read: false refuses the request with the
    // answer in *res, and the connection is closed.
    std::function<bool(const Request&, Response*)> check;
    // Called with the whole request; its answer is sent at once.
    std::function<void(const Request&, Response*)> handle;
};

// A bound, listening socket.
struct Listener {
    int fd = -1;
    std::string host;  // numeric address actually bound ("127.0.0.1", "::1")
    int port = 0;
    bool loopback = false;  // the bound address is a loopback address
};

// Resolves host, binds port (0: any free port) exclusively and listens. With loopbackOnly, an
// address the name resolves to that is not a loopback address is never listened on: what
// counts is the address bound, not how the name is spelt. Answers 0, or with a clear *error
// the errno of the bind (EADDRINUSE: the port is taken) or -1 (no such name, or no loopback
// address behind it).
int Listen(const std::string& host, int port, bool loopbackOnly, Listener* out, std::string* error);
void CloseListener(Listener* l);

// True when the certificate (chain) and key files can serve TLS; *error says why not.
bool CheckTlsFiles(const std::string& certFile, const std::string& keyFile, std::string* error);

struct Server;
// Starts serving on the listener (which the server then owns) from a thread of its own. With
// certFile and keyFile set, every connection speaks TLS. Null with *error on failure.
Server* Serve(Listener* listener, const Options& options, const std::string& certFile,
              const std::string& keyFile, std::string* error);
// Makes the server ask every event stream for news now (safe from any thread).
void Wake(Server* s);
// Ends every connection and the thread, and frees the server.
void Stop(Server* s);

// Opens a file to be sent: never through a symbolic link in its last component, never
// blocking (a FIFO or device answers at once), regular files only. *real is the path the
// opened file has (every link resolved), for the caller to check where it lies. Answers 0 with
// the descriptor in *fd and the size in *size, or the HTTP status to answer (403, 404).
int OpenFileToSend(const std::string& path, int* fd, uint64_t* size, std::string* real);
void CloseFile(int fd);

}  // namespace httpd
