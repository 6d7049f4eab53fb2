// Account name rules and account directories.
#include "users/account_names.h"

#include "config/directories.h"
#include "config/settings.h"

std::string AccountNameProblem(std::string_view name) {
    if (name.empty()) return "Field is required!";
    if (name.size() > kAccountNameMax) return "A user name is at most 50 characters long.";
    bool bad = name == "." || name == ".." || name.front() == ' ' || name.back() == ' ';
    for (unsigned char c : name) {
        // '/', '\\' and ':' all map to '-' in directory names (two accounts would share one);
        // '=', '[', ']' and ';' break the INI lines keyed by the name; controls break both.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '=' || c == '[' ||
            c == ']' || c == ';')
            bad = true;
    }
    if (bad)
        return "A user name cannot contain / \\ : = [ ] ; or control characters, cannot begin "
               "or end with a space, and cannot be \".\" or \"..\".";
    return {};
}

std::string AccountDirectoryPath(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return {};
    return GetUsersDirectory() + FileSafeName(name) + "/";
}

std::string AccountDirectory(std::string_view name) {
    if (AccountDirectoryPath(name).empty()) return {};
    return GetUsersDirectory(std::string(name).c_str());
}

bool SameAccountName(std::string_view a, std::string_view b) {
    return LowerAscii(a) == LowerAscii(b);
}
