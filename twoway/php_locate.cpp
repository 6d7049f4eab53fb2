// LocatePhpCgi: the search for the PHP CGI program (see php_locate.h for the order and why the
// walk is bounded).
#include "twoway/php_locate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "config/settings.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStoredKey[] = "PHP-CGI.EXE";

// Network, automount and pseudo file systems: a walk into them can hang on a dead server,
// mount something or read kernel state.
const char* const kNotWalkable[] = {
    "nfs",         "nfs4",     "cifs",       "smb3",     "smbfs",   "ncpfs",   "afs",
    "ceph",        "9p",       "glusterfs",  "lustre",   "gpfs",    "davfs",   "autofs",
    "proc",        "sysfs",    "devpts",     "cgroup",   "cgroup2", "debugfs", "tracefs",
    "securityfs",  "pstore",   "bpf",        "configfs", "fusectl", "mqueue",  "hugetlbfs",
    "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
};

// "php-cgi" or a versioned name ("php-cgi8.2"): the names Debian and source builds give it.
bool IsPhpCgiName(const std::string& name) {
    constexpr std::string_view kBase = "php-cgi";
    if (name.compare(0, kBase.size(), kBase) != 0) return false;
    std::string_view rest = std::string_view(name).substr(kBase.size());
    return rest.empty() || (std::isdigit(static_cast<unsigned char>(rest.front())) &&
                            rest.find_first_not_of("0123456789.") == std::string_view::npos);
}

// Version numbers of "php-cgi8.10" for sorting newest first.
std::vector<unsigned> VersionOf(const std::string& name) {
    std::vector<unsigned> v;
    for (size_t i = std::string_view("php-cgi").size(); i < name.size();) {
        size_t dot = name.find('.', i);
        if (dot == std::string::npos) dot = name.size();
        v.push_back(static_cast<unsigned>(ReadNumber(name.substr(i, dot - i))));
        i = dot + 1;
    }
    return v;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The mount points (unescaped) of the file systems a walk must not enter, from a mountinfo file.
std::vector<std::string> UnwalkableMounts(const std::string& mountInfo) {
    std::vector<std::string> out;
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        std::vector<std::string> f;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t end = line.find(' ', pos);
            if (end == std::string::npos) end = line.size();
            f.push_back(line.substr(pos, end - pos));
            pos = end + 1;
        }
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || dash + 1 == f.end()) continue;
        if (IsWalkableFileSystem(*(dash + 1))) continue;
        std::string point;
        const std::string& raw = f[4];
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size()) {
                point += static_cast<char>(std::stoi(raw.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        out.push_back(point);
    }
    return out;
}

// True when dir is one of the mounts or lies under one.
bool UnderMount(const std::string& dir, const std::vector<std::string>& mounts) {
    for (const std::string& m : mounts) {
        if (m == "/") return true;
        if (dir == m ||
            (dir.size() > m.size() && dir.compare(0, m.size(), m) == 0 && dir[m.size()] == '/'))
            return true;
    }
    return false;
}

struct Walk {
    const std::vector<std::string>& skip;
    int budget = kPhpWalkBudget;
    std::string found;
};

// Depth-first in name order, not through links to directories.
void WalkFor(Walk& walk, const std::string& dir, int depth) {
    if (!walk.found.empty() || depth > kPhpWalkDepth || walk.budget-- <= 0) return;
    if (UnderMount(dir, walk.skip)) return;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename() < b.path().filename();
              });
    for (const fs::directory_entry& e : entries) {
        const std::string name = e.path().filename().string();
        const std::string full = e.path().string();
        if (IsPhpCgiName(name) && WhyNotExecutable(full).empty()) {
            walk.found = full;
            return;
        }
    }
    for (const fs::directory_entry& e : entries) {
        const std::string name = e.path().filename().string();
        // The gateway's own queue and MMSC data trees hold no programs and can be huge.
        if (name == "Q" || name == "MMSCDATA") continue;
        std::error_code sec;
        if (!e.is_symlink(sec) && e.is_directory(sec)) WalkFor(walk, e.path().string(), depth + 1);
        if (!walk.found.empty()) return;
    }
}

std::string EnvOr(const std::optional<std::string>& given, const char* name) {
    if (given) return *given;
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string TryDirectory(const std::string& dir) {
    std::string candidate = Join(dir, "php-cgi");
    return WhyNotExecutable(candidate).empty() ? candidate : std::string();
}

std::string SearchPlaces(const PhpSearch& where) {
    const std::string phprc = EnvOr(where.phprc, "PHPRC");
    if (!phprc.empty()) {
        std::string got = TryDirectory(phprc);
        if (!got.empty()) return got;
    }
    const std::string path = EnvOr(where.path, "PATH");
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        dir.erase(0, dir.find_first_not_of(' '));
        // An empty or relative element would name a program in whatever directory the console
        // happens to run in.
        if (dir.empty() || dir.front() != '/') continue;
        std::string got = TryDirectory(dir);
        if (!got.empty()) return got;
    }
    const std::string root = where.root.empty() ? "/" : Join(where.root, "");
    std::vector<std::string> fixed = {root + "usr/bin/php-cgi"};
    std::vector<std::string> versioned;
    std::error_code ec;
    for (fs::directory_iterator it(root + "usr/bin", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name != "php-cgi" && IsPhpCgiName(name)) versioned.push_back(name);
    }
    std::sort(versioned.begin(), versioned.end(), [](const std::string& a, const std::string& b) {
        return VersionOf(a) > VersionOf(b);
    });
    for (const std::string& name : versioned) fixed.push_back(root + "usr/bin/" + name);
    fixed.push_back(root + "usr/lib/cgi-bin/php");
    for (const std::string& candidate : fixed)
        if (WhyNotExecutable(candidate).empty()) return candidate;

    const std::vector<std::string> skip = UnwalkableMounts(where.mountInfo);
    for (const char* top : {"usr/local", "opt"}) {
        Walk walk{skip, kPhpWalkBudget, {}};
        WalkFor(walk, root + top, 1);
        if (!walk.found.empty()) return walk.found;
    }
    return {};
}

}  // namespace

bool IsWalkableFileSystem(const std::string& type) {
    // FUSE file systems are mostly remote (sshfs, s3fs); fuseblk is a local disk (ntfs-3g).
    if (type.compare(0, 5, "fuse.") == 0 || type == "fuse") return false;
    for (const char* t : kNotWalkable)
        if (type == t) return false;
    return true;
}

std::string WhyNotExecutable(const std::string& path) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec) {
        if (ec == std::errc::too_many_symbolic_link_levels) return "is a symbolic link loop";
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            std::error_code lec;
            if (fs::is_symlink(fs::symlink_status(path, lec)))
                return "is a symbolic link to a file that does not exist";
            return "does not exist";
        }
        return "cannot be examined: " + ec.message();
    }
    if (fs::is_directory(st)) return "is a directory";
    if (!fs::is_regular_file(st)) return "is not a regular file";
    std::string full;
    if (!proc::FindInPath(path.find('/') == std::string::npos ? "./" + path : path, &full))
        return "is not executable";
    return {};
}

PhpLocation LocatePhpCgi(const PhpSearch& where) {
    PhpLocation result;
    const std::string stored = ReadSetting("SMSGW", kStoredKey);
    if (!stored.empty()) {
        std::string why = WhyNotExecutable(stored);
        if (why.empty()) {
            result.found = true;
            result.path = stored;
            return result;
        }
        // Only a path that is gone is forgotten: a directory, a file without execute
        // permission or a link loop is the administrator's to mend, and is named instead.
        if (why.find("does not exist") != std::string::npos) {
            if (where.remember)
                result.storedRemoved = WriteSetting("SMSGW", kStoredKey, std::nullopt);
        } else {
            result.storedProblem = "The stored PHP-CGI.EXE path " + stored + " " + why + ".";
        }
    }
    result.path = SearchPlaces(where);
    result.found = !result.path.empty();
    if (result.found && where.remember) WriteSetting("SMSGW", kStoredKey, result.path);
    return result;
}

std::string PhpNotFoundMessage(const PhpLocation& result) {
    std::string text = kPhpNotFoundText;
    if (!result.storedProblem.empty()) text += "\r\n\r\n" + result.storedProblem;
    return text;
}
