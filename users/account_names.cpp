// Account name rules and account directories.
#include "users/account_names.h"

#include "config/directories.h"
#include "config/settings.h"

namespace {

// Names come from the browser as UTF-8; a length limit may have cut a character in two.
bool ValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra = c < 0x80         ? 0
                       : (c >> 5) == 6  ? 1
                       : (c >> 4) == 14 ? 2
                       : (c >> 3) == 30 ? 3
                                        : 9;
        if (extra == 9 || i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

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
    if (!bad && !ValidUtf8(name)) return "A user name must be UTF-8 text.";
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
