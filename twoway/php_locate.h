// Finding the PHP CGI program that runs the gateway's local PHP scripts. The places are tried in
// order, and the first executable regular file wins:
//   1. [SMSGW] PHP-CGI.EXE, the path found before (removed when nothing is there any more);
//   2. $PHPRC + "/php-cgi";
//   3. "php-cgi" in each absolute directory of $PATH;
//   4. the names Debian installs: /usr/bin/php-cgi, /usr/bin/php-cgiX.Y (newest version first),
//      /usr/lib/cgi-bin/php;
//   5. a walk of /usr/local and /opt for a file named php-cgi or php-cgiX.Y, depth-first in
//      name order, at most kPhpWalkDepth directories deep, never through a directory link or
//      into a network, automount or pseudo file system (a walk of the whole tree would cross
//      /proc, /sys and network mounts and could take minutes).
// The path found is remembered in PHP-CGI.EXE.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The text administrators know this failure by.
constexpr char kPhpNotFoundText[] = "PHP support not available, unable to locate php-cgi.exe";

constexpr int kPhpWalkDepth = 6;
// Directories the walk looks into at most, so that a huge tree cannot stall the page.
constexpr int kPhpWalkBudget = 20000;

// Where to look. The defaults are this machine's; tests put a fake layout under root.
struct PhpSearch {
    std::string root;                  // prefix of the fixed places and the walk ("" = "/")
    std::optional<std::string> phprc;  // unset: $PHPRC
    std::optional<std::string> path;   // unset: $PATH
    std::string mountInfo = "/proc/self/mountinfo";
    bool remember = true;  // write the result to PHP-CGI.EXE (and remove a stale value)
};

struct PhpLocation {
    bool found = false;
    std::string path;
    // Why the stored PHP-CGI.EXE was not used when it names something unusable (a directory, a
    // file without execute permission, a link loop); empty otherwise.
    std::string storedProblem;
    bool storedRemoved = false;  // the stored path was gone and the key was removed
};

PhpLocation LocatePhpCgi(const PhpSearch& where = PhpSearch());

// The message for a search that found nothing: the known text, then why the stored path was
// not used when there is a reason to give.
std::string PhpNotFoundMessage(const PhpLocation& result);

// Why path is not a program the gateway can run: "" when it is an executable regular file,
// else "does not exist", "is a directory", "is not executable", "is a symbolic link loop", ...
std::string WhyNotExecutable(const std::string& path);

// File system types a search never walks into: network, automount and pseudo file systems.
bool IsWalkableFileSystem(const std::string& type);
