// Runs PHP scripts for the stand-in gateway's web interface through the PHP CGI program.
#include "services/php_cgi.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/directories.h"
#include "config/settings.h"
#include "libs/smsuser/eventlog.h"
#include "twoway/php_locate.h"

namespace fs = std::filesystem;

namespace {

// These limits are used by RunCgi and in the reports, and SetPhpCgiLimits replaces them whole.
PhpCgiLimits g_limits;

// Replaces any headers already set with a single plain-text Content-Type.
void Answer(httpd::Response* resp, int status, const std::string& text) {
    resp->status = status;
    resp->headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    resp->body = text + "\n";
}

// Tests the peer's address text for 127.x.x.x, ::1 and IPv4-mapped 127.x.x.x.
bool IsLoopback(const std::string& peer) {
    return peer.compare(0, 4, "127.") == 0 || peer == "::1" ||
           peer.compare(0, 11, "::ffff:127.") == 0;
}

// The test ignores case, so "A.PHP" passes.
bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    return text.size() >= s.size() && ini::NamesEqual(text.substr(text.size() - s.size()), s);
}

// True when inner is base or lies under it (both canonical, base without a final '/').
bool Inside(const std::string& inner, const std::string& base) {
    // A '/' is required right after base, so "/srv/php2/a.php" is not under "/srv/php", and base
    // itself is not either.
    return inner.size() > base.size() && inner.compare(0, base.size(), base) == 0 &&
           inner[base.size()] == '/';
}

struct Script {
    std::string file;      // canonical path
    std::string name;      // SCRIPT_NAME, "/php/dir/a.php"
    std::string pathInfo;  // "/rest" or ""
};

// Finds the script a request path (after "/php") names; 0 or the status to answer with *why.
int FindScript(const std::string& rest, const std::string& phpDir, Script* s, std::string* why) {
    std::error_code ec;
    // The base is made canonical so that it can be compared with the script's canonical path
    // below.
    const fs::path base = fs::canonical(phpDir, ec);
    if (ec) {
        *why = "The PHP directory " + phpDir + " cannot be used: " + ec.message() + ".";
        return 500;
    }
    std::vector<std::string> segments;
    // Scanning up to and including rest.size() handles the last segment, and empty segments from
    // "//" are skipped. "." and ".." are refused rather than resolved. For example,
    // "/dir/a.php/x/y" gives {dir, a.php, x, y}.
    for (size_t pos = 0; pos <= rest.size();) {
        size_t slash = rest.find('/', pos);
        if (slash == std::string::npos) slash = rest.size();
        std::string seg = rest.substr(pos, slash - pos);
        pos = slash + 1;
        if (seg.empty()) continue;
        if (seg == "." || seg == ".." || seg.find('\0') != std::string::npos) {
            *why = "The path leaves the PHP directory.";
            return 403;
        }
        segments.push_back(seg);
    }
    fs::path at = base;
    std::string name = "/php";
    size_t used = 0;
    // Descends while each segment is a directory and stops at the first one that is not, which is
    // taken as the script.
    for (; used < segments.size(); ++used) {
        at /= segments[used];
        name += "/" + segments[used];
        if (!fs::is_directory(at, ec)) break;
    }
    // For example, with dir a directory and a.php not, used is 1 and becomes 2. The name is then
    // "/php/dir/a.php" and pathInfo is "/x/y".
    if (used == segments.size()) {  // a directory: its index.php
        at /= "index.php";
        name += "/index.php";
    } else {
        ++used;
    }
    for (size_t i = used; i < segments.size(); ++i) s->pathInfo += "/" + segments[i];
    if (!fs::is_regular_file(at, ec)) {
        *why = "No such script: " + name;
        return 404;
    }
    // Canonicalizing again catches symlinks that lead out of the PHP directory.
    const std::string real = fs::canonical(at, ec).string();
    if (ec || !Inside(real, base.string())) {
        *why = "The script lies outside the PHP directory.";
        return 403;
    }
    // The extension is checked on the resolved path, so a link named x.php that points to another
    // file is refused.
    if (!EndsWithNoCase(real, ".php")) {
        *why = "Only PHP scripts are run here.";
        return 403;
    }
    s->file = real;
    s->name = name;
    return 0;
}

// The stored program is used only while it is still executable. Otherwise a search is made that is
// not stored, and the result is empty when nothing is found.
std::string PhpProgram() {
    std::string stored = ReadSetting("SMSGW", "PHP-CGI.EXE");
    if (!stored.empty() && WhyNotExecutable(stored).empty()) return stored;
    PhpSearch search;
    search.remember = false;
    PhpLocation found = LocatePhpCgi(search);
    return found.found ? found.path : std::string();
}

// The host and port the client addressed ("Host:"), else the web interface's.
void ServerNameAndPort(const httpd::Request& req, std::string* host, std::string* port) {
    // For example, "[::1]:8080" gives host "[::1]" and port "8080", and "gw:81" gives "gw" and
    // "81". Without a colon the port is left as passed in, and the caller passes it empty.
    std::string h = httpd::Header(req, "Host");
    size_t colon = h.rfind(':');
    if (!h.empty() && h.front() == '[') {
        size_t close = h.find(']');
        *host = h.substr(0, close == std::string::npos ? h.size() : close + 1);
        *port = close != std::string::npos && close + 1 < h.size() && h[close + 1] == ':'
                    ? h.substr(close + 2)
                    : "";
    } else if (colon != std::string::npos) {
        *host = h.substr(0, colon);
        *port = h.substr(colon + 1);
    } else {
        *host = h;
    }
    if (host->empty()) *host = "127.0.0.1";
    // An empty port falls back to the WebPort setting, or 8800.
    if (port->empty()) *port = std::to_string(LeadingPort(ReadSetting("SMSGW", "WebPort", "8800")));
}

std::vector<std::string> CgiEnvironment(const httpd::Request& req, const Script& s,
                                        const std::string& phpDir) {
    std::string host, port;
    ServerNameAndPort(req, &host, &port);
    std::vector<std::string> env = {
        "GATEWAY_INTERFACE=CGI/1.1",
        "SERVER_SOFTWARE=VelmSMS",
        "SERVER_PROTOCOL=" + (req.version.empty() ? std::string("HTTP/1.0") : req.version),
        "SERVER_NAME=" + host,
        "SERVER_PORT=" + port,
        "REQUEST_METHOD=" + req.method,
        "REQUEST_URI=" + req.target,
        "QUERY_STRING=" + req.query,
        "SCRIPT_NAME=" + s.name,
        "SCRIPT_FILENAME=" + s.file,
        "DOCUMENT_ROOT=" + phpDir,
        "REMOTE_ADDR=" + req.peer,
        // The PHP CGI program runs only scripts a web server hands it (its force-redirect check).
        "REDIRECT_STATUS=200",
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    if (!s.pathInfo.empty()) {
        env.push_back("PATH_INFO=" + s.pathInfo);
        // The leading '/' is dropped, so "/x/y" gives phpDir followed by "x/y".
        env.push_back("PATH_TRANSLATED=" + phpDir + s.pathInfo.substr(1));
    }
    const std::string type = httpd::Header(req, "Content-Type");
    if (!type.empty()) env.push_back("CONTENT_TYPE=" + type);
    // The length is the body actually received, not the header's value.
    if (!req.body.empty() || httpd::HasHeader(req, "Content-Length"))
        env.push_back("CONTENT_LENGTH=" + std::to_string(req.body.size()));
    // For example, "X-Api-Key" becomes HTTP_X_API_KEY. A name with any character other than
    // letters, digits or '-' is dropped entirely.
    for (const auto& [name, value] : req.headers) {
        std::string var = "HTTP_";
        bool ok = !name.empty();
        for (char c : name) {
            if (c == '-')
                var += '_';
            else if (std::isalnum(static_cast<unsigned char>(c)))
                var += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            else
                ok = false;
        }
        // Content headers have their own variables; HTTP_PROXY would redirect the script's own
        // outgoing requests to whatever the client names.
        if (!ok || var == "HTTP_CONTENT_TYPE" || var == "HTTP_CONTENT_LENGTH" ||
            var == "HTTP_PROXY")
            continue;
        env.push_back(var + "=" + value);
    }
    return env;
}

// A monotonic clock keeps the deadline unaffected by changes to the wall clock.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct RunResult {
    bool started = false;
    bool timedOut = false;
    bool tooMuch = false;
    std::string out, err;
    std::string why;  // when not started
};

// Runs program on script with env: body to its standard input, its output collected.
RunResult RunCgi(const std::string& program, const Script& s, const std::vector<std::string>& env,
                 const std::string& body) {
    RunResult r;
    int in[2], out[2], err[2];
    // The standard input is a socket so that writing to a script that stopped reading gives
    // EPIPE (MSG_NOSIGNAL) instead of a SIGPIPE for the whole service.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        r.why = std::strerror(errno);
        return r;
    }
    // Each failure closes whatever descriptors were already opened.
    if (pipe2(out, O_CLOEXEC) != 0) {
        r.why = std::strerror(errno);
        close(in[0]), close(in[1]);
        return r;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        r.why = std::strerror(errno);
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return r;
    }
    std::vector<char*> envp;
    // These pointers point into env, which the caller keeps alive until RunCgi returns.
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The script's own directory becomes the child's working directory.
    const std::string dir = fs::path(s.file).parent_path().string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on descriptors 0 to 2, so only these three survive the exec.
        dup2(in[1], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Nothing of the service's own (its listening sockets, its files) reaches the script.
        close_range(3, ~0u, 0);
        // The child gets the default SIGPIPE action, whatever the service has set for itself.
        signal(SIGPIPE, SIG_DFL);
        // A failed chdir or exec leaves no output, which ParseCgiResponse rejects, so the client
        // gets a 502.
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    // The parent closes the child's ends so that end of file shows on out and err once the child
    // is done.
    close(in[1]), close(out[1]), close(err[1]);
    if (pid < 0) {
        r.why = std::strerror(errno);
        close(in[0]), close(out[0]), close(err[0]);
        return r;
    }
    r.started = true;
    // A non-blocking socket keeps a large body from stalling the loop while output waits to be
    // read.
    fcntl(in[0], F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    // With no body, the script sees end of input at once.
    if (body.empty()) shutdown(in[0], SHUT_WR);
    const int64_t deadline = NowMs() + g_limits.timeoutMs;
    bool outOpen = true, errOpen = true, inOpen = !body.empty();
    while (outOpen || errOpen) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[0], POLLOUT, 0}};
        if (!outOpen) fds[0].fd = -1;
        if (!errOpen) fds[1].fd = -1;
        // poll ignores entries whose fd is -1.
        if (!inOpen) fds[2].fd = -1;
        // An EINTR goes round the loop again. Any other poll error leaves the loop without the
        // kill below.
        if (poll(fds, 3, int(left)) < 0 && errno != EINTR) break;
        if (fds[2].revents) {
            ssize_t n = send(in[0], body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
            // A hard send error, such as EPIPE from a script that closed its input, ends the body
            // as though it were all sent.
            if (n < 0 && errno != EAGAIN && errno != EINTR) sent = body.size();
            if (sent == body.size()) {
                shutdown(in[0], SHUT_WR);
                inOpen = false;
            }
        }
        char buf[65536];
        if (fds[0].revents) {
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0) r.out.append(buf, size_t(n));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) outOpen = false;
            // The output may run past maxOutput by up to one read before the loop stops and the
            // child is killed.
            if (r.out.size() > g_limits.maxOutput) {
                r.tooMuch = true;
                break;
            }
        }
        if (fds[1].revents) {
            ssize_t n = read(err[0], buf, sizeof buf);
            // Error text past maxErrorText is still read and thrown away, so the script does not
            // block on a full pipe.
            if (n > 0 && r.err.size() < g_limits.maxErrorText)
                r.err.append(buf, std::min(size_t(n), g_limits.maxErrorText - r.err.size()));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) errOpen = false;
        }
    }
    if (r.timedOut || r.tooMuch) kill(pid, SIGKILL);
    close(in[0]), close(out[0]), close(err[0]);
    int status = 0;
    // After its output has ended the program exits at once; one that does not is stopped.
    for (int i = 0; waitpid(pid, &status, WNOHANG) == 0; ++i) {
        if (i == 200) kill(pid, SIGKILL);
        usleep(5000);
    }
    return r;
}

// Tests for the HTTP token characters allowed in a header name.
bool IsTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Script problems go to the event log as warnings under the VelmSMS source.
void Report(const std::string& text) {
    EventLogWrite("VelmSMS", VELM_EVENT_WARNING, text.c_str());
}

}  // namespace

void SetPhpCgiLimits(const PhpCgiLimits& limits) {
    g_limits = limits;
}

bool ParseCgiResponse(const std::string& output, httpd::Response* resp) {
    // The header block ends at the first blank line, with either CRLF or LF endings, whichever
    // comes first. For example, "Status: 404\r\nX: y\r\n\r\nbody" gives status 404, one header X
    // and the body "body".
    size_t end = output.find("\r\n\r\n");
    size_t bodyAt = end + 4;
    const size_t lf = output.find("\n\n");
    if (lf != std::string::npos && (end == std::string::npos || lf < end)) {
        end = lf;
        bodyAt = lf + 2;
    }
    // Output with no blank line, including empty output, is rejected.
    if (end == std::string::npos) return false;
    resp->status = 200;
    resp->headers.clear();
    bool statusSet = false, location = false;
    for (size_t pos = 0; pos < end;) {
        size_t eol = output.find('\n', pos);
        if (eol == std::string::npos || eol > end) eol = end;
        std::string line = output.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        // One malformed line rejects the whole response rather than being skipped.
        if (colon == std::string::npos || colon == 0) return false;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // Only leading blanks are stripped, so trailing ones stay in the value.
        value.erase(0, value.find_first_not_of(" \t"));
        // A field passed on must stay one field: a name of token characters, a value without
        // CR, NUL or other controls that could end it early.
        for (char c : name)
            if (!IsTokenChar(c)) return false;
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
        if (ini::NamesEqual(name, "Status")) {
            const unsigned code = ReadNumber(value);
            // Status sets the response code and is not passed on as a header.
            if (code < 100 || code > 999) return false;
            resp->status = int(code);
            statusSet = true;
            continue;
        }
        if (ini::NamesEqual(name, "Location")) location = true;
        resp->headers.emplace_back(name, value);
    }
    // Location without a Status answers 302.
    if (location && !statusSet) resp->status = 302;
    resp->body = output.substr(bodyAt);
    return true;
}

bool ServePhpScript(const httpd::Request& req, httpd::Response* resp) {
    // Only paths outside /php return false, leaving them to other handlers. Every /php request is
    // answered here and returns true.
    if (req.path != "/php" && req.path.compare(0, 5, "/php/") != 0) return false;
    if (!IsYes(ReadSetting("SMSGW", "PHPEnable"))) {
        Answer(resp, 404, "PHP support is not enabled on this gateway.");
        return true;
    }
    if (!IsLoopback(req.peer) && !IsYes(ReadSetting("SMSGW", "PHPAllowRemote"))) {
        Answer(resp, 403, "PHP scripts answer only on this computer.");
        return true;
    }
    if (req.path == "/php") {
        resp->status = 301;
        // For example, "/php?x=1" is redirected to "/php/?x=1".
        resp->headers = {{"Location", "/php/" + (req.query.empty() ? "" : "?" + req.query)}};
        return true;
    }
    const std::string phpDir = GetPhpDirectory();
    Script script;
    std::string why;
    // Stripping the first four characters removes "/php" and leaves the "/..." part for
    // FindScript.
    if (int status = FindScript(req.path.substr(4), phpDir, &script, &why)) {
        Answer(resp, status, why);
        return true;
    }
    const std::string program = PhpProgram();
    if (program.empty()) {
        Answer(resp, 503, kPhpNotFoundText);
        return true;
    }
    RunResult run = RunCgi(program, script, CgiEnvironment(req, script, phpDir), req.body);
    if (!run.started) {
        Answer(resp, 500, program + " could not be started: " + run.why);
        return true;
    }
    // Error output is logged even when the script succeeded.
    if (!run.err.empty()) Report("PHP script " + script.name + ": " + run.err);
    if (run.timedOut) {
        Report("PHP script " + script.name + " was stopped after " +
               std::to_string(g_limits.timeoutMs / 1000) + " seconds.");
        Answer(resp, 504, "The script ran too long and was stopped.");
        return true;
    }
    if (run.tooMuch) {
        Report("PHP script " + script.name + " was stopped: its output passed " +
               std::to_string(g_limits.maxOutput) + " bytes.");
        Answer(resp, 502, "The script's output was too large.");
        return true;
    }
    // On success the status, headers and body that the script gave become the response.
    if (!ParseCgiResponse(run.out, resp)) {
        Answer(resp, 502, "The script's answer was not a CGI response.");
        return true;
    }
    return true;
}
