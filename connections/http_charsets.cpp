// The character set list of the HTTP connection dialog. The names are those a MIME charset
// registry lists (IANA names, with the Windows and IBM code pages providers ask for); each is
// tried with iconv_open, the C library's converter, which is the one OS call here.
#include "connections/http_charsets.h"

#include <iconv.h>

#include <algorithm>

#include "config/settings.h"

namespace {

const char* const kCandidates[] = {
    "big5",           "big5-hkscs",   "euc-jp",       "euc-kr",       "gb18030",
    "gb2312",         "gbk",          "hz-gb-2312",   "ibm437",       "ibm850",
    "ibm852",         "ibm855",       "ibm857",       "ibm860",       "ibm861",
    "ibm862",         "ibm863",       "ibm864",       "ibm865",       "ibm866",
    "ibm869",         "iso-2022-jp",  "iso-2022-kr",  "iso-8859-1",   "iso-8859-2",
    "iso-8859-3",     "iso-8859-4",   "iso-8859-5",   "iso-8859-6",   "iso-8859-7",
    "iso-8859-8",     "iso-8859-9",   "iso-8859-10",  "iso-8859-11",  "iso-8859-13",
    "iso-8859-14",    "iso-8859-15",  "iso-8859-16",  "koi8-r",       "koi8-u",
    "ks_c_5601-1987", "macintosh",    "shift_jis",    "tis-620",      "us-ascii",
    "utf-16",         "utf-16be",     "utf-16le",     "utf-32",       "utf-7",
    "utf-8",          "viscii",       "windows-874",  "windows-1250", "windows-1251",
    "windows-1252",   "windows-1253", "windows-1254", "windows-1255", "windows-1256",
    "windows-1257",   "windows-1258",
};

bool Convertible(const char* name) {
    iconv_t cd = iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

std::vector<std::string> Probe() {
    std::vector<std::string> names;
    for (const char* name : kCandidates)
        if (ini::NamesEqual(name, "utf-8") || Convertible(name)) names.emplace_back(name);
    // The drop-down list sorts without regard to case, as a sorted list box does.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LowerAscii(a) < LowerAscii(b);
    });
    return names;
}

}  // namespace

const std::vector<std::string>& HttpCharsetList() {
    static const std::vector<std::string> names = Probe();
    return names;
}

const std::vector<std::string>& HttpCharsetCandidates() {
    static const std::vector<std::string> names(std::begin(kCandidates), std::end(kCandidates));
    return names;
}
