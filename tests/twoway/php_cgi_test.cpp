// The stand-in gateway's "/php/" route run against Debian's php-cgi: scripts in a temporary PHP
// directory answer GET queries and POST bodies, failures come back as HTTP errors, paths that
// leave the directory and remote clients are refused, and scripts that run too long or print
// too much are stopped.
#include "services/php_cgi.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "tests/twoway/twoway_fixture.h"
#include "twoway/php_locate.h"

namespace {

// Sets up a gateway with PHP on, scripts under PHP/ and a link inside it to a script outside. A
// missing php-cgi is reported with EXPECT, not ASSERT, so the setup still finishes and every later
// request fails visibly. echo.php prints its request variables and environment as one line. The
// other scripts each exercise one outcome: an error, a set status, a redirect, a directory index,
// a long run, large output, a non-PHP file and a descriptor probe.
struct PhpDir {
    GatewayDir dir;
    std::string php;
    PhpDir() : dir("[SMSGW]\nPHPEnable=Yes\n"), php(dir.path + "PHP/") {
        PhpLocation found = LocatePhpCgi();
        EXPECT_TRUE(found.found) << "php-cgi is not installed (scripts/deps.sh installs it)";
        Script("echo.php",
               "<?php header('X-Seen: ' . $_SERVER['REQUEST_METHOD']);\n"
               "echo 'q=' . ($_GET['q'] ?? '') . ' b=' . file_get_contents('php://input')\n"
               "  . ' t=' . ($_SERVER['CONTENT_TYPE'] ?? '') . ' l=' . "
               "($_SERVER['CONTENT_LENGTH'] ?? '')\n"
               "  . ' n=' . $_SERVER['SCRIPT_NAME'] . ' p=' . ($_SERVER['PATH_INFO'] ?? '')\n"
               "  . ' r=' . $_SERVER['REMOTE_ADDR'] . ' x=' . ($_SERVER['HTTP_X_TEST'] ?? '')\n"
               "  . ' proxy=' . (getenv('HTTP_PROXY') ?: '') . ' home=' . (getenv('HOME') ?: '')"
               " . ' cwd=' . basename(getcwd());\n");
        Script("fails.php", "<?php no_such_function();\n");
        Script("status.php", "<?php header('Status: 404 Not Found'); echo 'gone';\n");
        Script("moved.php", "<?php header('Location: /php/echo.php');\n");
        Script("sub/index.php", "<?php echo 'index of sub';\n");
        Script("slow.php", "<?php sleep(20); echo 'late';\n");
        Script("big.php", "<?php echo str_repeat('x', 300000);\n");
        Script("notes.txt", "secret notes\n");
        Script("fd.php",
               "<?php echo file_exists('/proc/self/fd/' . intval($_GET['fd'])) ? 'open' : "
               "'closed';\n");
        MakeFile(dir.path + "outside.php", 0644, "<?php echo 'outside';\n");
        symlink((dir.path + "outside.php").c_str(), (php + "link.php").c_str());
    }
    void Script(const std::string& name, const std::string& text) const {
        MakeFile(php + name, 0644, text);
    }
};

// Builds the request as the HTTP layer would. The target is split at its first '?', so
// "/php/echo.php?q=hello%20there" gives path "/php/echo.php" and query "q=hello%20there". Host is
// appended after the caller's headers. Status starts at 0 so an unset response shows, and the
// route must claim the request.
httpd::Response Serve(const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& peer = "127.0.0.1",
                      httpd::Fields headers = {}) {
    httpd::Request req;
    req.method = method;
    req.target = target;
    const size_t q = target.find('?');
    req.path = target.substr(0, q);
    req.query = q == std::string::npos ? "" : target.substr(q + 1);
    req.version = "HTTP/1.1";
    req.headers = std::move(headers);
    req.headers.emplace_back("Host", "127.0.0.1:8800");
    req.body = body;
    req.peer = peer;
    httpd::Response resp;
    resp.status = 0;
    EXPECT_TRUE(ServePhpScript(req, &resp)) << target;
    return resp;
}

// Header names are compared case-insensitively. An absent header reads as empty, which the Status
// check in the tests relies on.
std::string HeaderOf(const httpd::Response& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (ini::NamesEqual(n, name)) return v;
    return "";
}

// echo.php's line shows several environment rules. The client's Proxy header does not reach the
// script as HTTP_PROXY. HOME stays unset for the script although the service has one. The script
// runs with PHP as its working directory. The expected bodies encode each rule.
TEST(PhpCgi, RunsScriptsWithTheirRequest) {
    PhpDir d;
    setenv("HOME", "/root-of-the-service", 1);  // the service's own environment stays its own
    struct {
        const char* name;
        std::string method, target, body, peer;
        httpd::Fields headers;
        int status;
        std::string bodyStarts;
    } cases[] = {
        {"GET with a query",
         "GET",
         "/php/echo.php?q=hello%20there",
         "",
         "127.0.0.1",
         {},
         200,
         "q=hello there b= t= l= n=/php/echo.php p= r=127.0.0.1 x= proxy= home= cwd=PHP"},
        {"POST with a body",
         "POST",
         "/php/echo.php",
         "a=1&b=2",
         "::1",
         {{"Content-Type", "application/x-www-form-urlencoded"},
          {"Content-Length", "7"},
          {"X-Test", "yes"},
          {"Proxy", "http://evil:3128"}},
         200,
         "q= b=a=1&b=2 t=application/x-www-form-urlencoded l=7 n=/php/echo.php p= r=::1 x=yes "
         "proxy= home="},
        {"PATH_INFO after the script",
         "GET",
         "/php/echo.php/more/path",
         "",
         "127.0.0.1",
         {},
         200,
         "q= b= t= l= n=/php/echo.php p=/more/path"},
        {"a directory runs its index.php",
         "GET",
         "/php/sub/",
         "",
         "127.0.0.1",
         {},
         200,
         "index of sub"},
        {"a failing script", "GET", "/php/fails.php", "", "127.0.0.1", {}, 500, ""},
        {"the script's own status", "GET", "/php/status.php", "", "127.0.0.1", {}, 404, "gone"},
        {"a redirect", "GET", "/php/moved.php", "", "127.0.0.1", {}, 302, ""},
        {"no such script", "GET", "/php/none.php", "", "127.0.0.1", {}, 404, "No such script"},
        {"not a PHP script", "GET", "/php/notes.txt", "", "127.0.0.1", {}, 403, "Only PHP scripts"},
        {"..",
         "GET",
         "/php/sub/../../SMSGW.INI",
         "",
         "127.0.0.1",
         {},
         403,
         "The path leaves the PHP directory."},
        {"a link out of the directory",
         "GET",
         "/php/link.php",
         "",
         "127.0.0.1",
         {},
         403,
         "The script lies outside the PHP directory."},
        {"a remote client",
         "GET",
         "/php/echo.php",
         "",
         "192.0.2.7",
         {},
         403,
         "PHP scripts answer only on this computer."},
        {"/php alone", "GET", "/php?x=1", "", "127.0.0.1", {}, 301, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        httpd::Response r = Serve(c.method, c.target, c.body, c.peer, c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.body.substr(0, c.bodyStarts.size()), c.bodyStarts);
        // Only the echo cases start with "q". For them the X-Seen header must carry the method,
        // and Content-type must be PHP's default text/html.
        if (c.status == 200 && c.bodyStarts[0] == 'q') {
            EXPECT_EQ(HeaderOf(r, "X-Seen"), c.method);
            EXPECT_EQ(HeaderOf(r, "Content-type").find("text/html"), 0u);
        }
        if (c.status == 302) EXPECT_EQ(HeaderOf(r, "Location"), "/php/echo.php");
        // "/php" alone is sent to "/php/" with its query kept.
        if (c.status == 301) EXPECT_EQ(HeaderOf(r, "Location"), "/php/?x=1");
        // A Status line from the script sets the response code and must not be passed on as a
        // header.
        EXPECT_EQ(HeaderOf(r, "Status"), "");
    }
}

TEST(PhpCgi, TheScriptGetsNoDescriptorOfTheService) {
    PhpDir d;
    // A descriptor the service opened without close-on-exec, as a careless part of it might.
    // A high number, which the PHP program's own files never take.
    const int opened = open(d.dir.smsgw.c_str(), O_RDONLY);
    // 200 is used as a descriptor number the PHP program's own files never take, so the probe sees
    // only what the service passed on.
    const int fd = dup2(opened, 200);
    close(opened);
    ASSERT_EQ(fd, 200);
    httpd::Response r = Serve("GET", "/php/fd.php?fd=" + std::to_string(fd));
    close(fd);
    EXPECT_EQ(r.body, "closed");
    // Descriptor 1 is open in the script, which shows the probe can see an open descriptor and
    // that "closed" above means something.
    EXPECT_EQ(Serve("GET", "/php/fd.php?fd=1").body, "open");  // its own output
}

TEST(PhpCgi, ObeysTheSettings) {
    PhpDir d;
    // PHPAllowRemote lets a remote client in; PHPEnable=No then turns the route off for every
    // client with a 404 and a message.
    WriteSetting("SMSGW", "PHPAllowRemote", "Yes");
    EXPECT_EQ(Serve("GET", "/php/echo.php", "", "192.0.2.7").status, 200);
    WriteSetting("SMSGW", "PHPEnable", "No");
    httpd::Response off = Serve("GET", "/php/echo.php");
    EXPECT_EQ(off.status, 404);
    EXPECT_EQ(off.body, "PHP support is not enabled on this gateway.\n");
    // Other paths belong to other routes.
    httpd::Request other;
    // "/phpinfo" starts with "/php" but is not under the route, so ServePhpScript must return
    // false and leave it to other routes.
    other.path = "/phpinfo";
    httpd::Response resp;
    EXPECT_FALSE(ServePhpScript(other, &resp));
}

TEST(PhpCgi, AMissingPhpDirectoryOrProgramIsSaid) {
    PhpDir d;
    // A PHPDir that does not exist is reported as a 500. The message names the directory with a
    // slash appended.
    WriteSetting("SMSGW", "PHPDir", d.dir.path + "NOPE");
    httpd::Response r = Serve("GET", "/php/echo.php");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.find("The PHP directory " + d.dir.path + "NOPE/ cannot be used: "), 0u);
}

TEST(PhpCgi, ScriptsThatRunTooLongOrPrintTooMuchAreStopped) {
    PhpDir d;
    PhpCgiLimits limits;
    // An 800 ms timeout against a 20-second sleep gives 504. A limit of 100000 bytes against
    // 300000 printed gives 502. The defaults are restored before the next request.
    limits.timeoutMs = 800;
    limits.maxOutput = 100000;
    SetPhpCgiLimits(limits);
    httpd::Response slow = Serve("GET", "/php/slow.php");
    EXPECT_EQ(slow.status, 504);
    httpd::Response big = Serve("GET", "/php/big.php");
    EXPECT_EQ(big.status, 502);
    EXPECT_EQ(big.body, "The script's output was too large.\n");
    SetPhpCgiLimits(PhpCgiLimits());
    // Neither left a process behind: the next script runs at once.
    EXPECT_EQ(Serve("GET", "/php/echo.php").status, 200);
}

// With no Status line the status is 200, or 302 when Location is present. Status sets the code and
// is not counted among the headers. The body is everything after the first blank line, later blank
// lines included, and a bare LF ends a line. Output fails on a missing blank line, a line without
// a colon, a non-numeric status, a lone CR inside a header or a space in a name; a tab inside a
// value is allowed.
TEST(PhpCgi, ParsesCgiResponses) {
    struct {
        const char* output;
        bool ok;
        int status;
        const char* body;
        size_t headers;
    } cases[] = {
        {"Content-Type: text/plain\r\n\r\nhello", true, 200, "hello", 1},
        {"Status: 201 Created\nContent-Type: text/plain\n\nmade\n\nmore", true, 201, "made\n\nmore",
         1},
        {"Location: http://x/\r\n\r\n", true, 302, "", 1},
        {"Status: 303 See Other\r\nLocation: /a\r\n\r\n", true, 303, "", 1},
        {"Content-Type: text/plain\r\nno blank line", false, 0, "", 0},
        {"not a header\r\n\r\nbody", false, 0, "", 0},
        {"Status: abc\r\n\r\n", false, 0, "", 0},
        {"X-A: one\rSet-Cookie: two\r\n\r\n", false, 0, "", 0},
        {"Bad Name: x\r\n\r\n", false, 0, "", 0},
        {"X-Tab: a\tb\r\n\r\n", true, 200, "", 1},
        {"", false, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        httpd::Response r;
        EXPECT_EQ(ParseCgiResponse(c.output, &r), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.headers.size(), c.headers);
    }
}

}  // namespace
