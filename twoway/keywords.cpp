// Keyword table storage and the one-time conversion of the older ReceiveSMSCommand table.
#include "twoway/keywords.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "config/settings.h"
#include "libs/smsuser/eventlog.h"
#include "platform/ini.h"

namespace {

std::string KeywordKey(size_t n) {
    return "Keyword" + std::to_string(n);
}

// Actions of the older table, chosen by the command's prefix (letter case ignored).
struct OldAction {
    const char* prefix;
    const char* key;
};
const OldAction kOldActions[] = {
    {"replytext:", "ReplyText"}, {"replyfile:", "ReplyFile"},     {"mailto:", "MailTo"},
    {"dlistadd:", "DListAdd"},   {"dlistremove:", "DListRemove"},
};

// The number (from 1) of the first entry equal to entry, or 0.
size_t FindEntry(const std::vector<std::string>& table, std::string_view entry) {
    for (size_t i = 0; i < table.size(); ++i)
        if (ini::NamesEqual(table[i], entry)) return i + 1;
    return 0;
}

// Events of the conversion appear in the gateway's event log, where the administrator looks.
constexpr char kEventSource[] = "VelmSMS";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text without the blanks around it, as the INI read gives a value.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The old [SMSGW] ReceiveSMSCommand%u values as the file holds them. The INI read trims blanks
// around a value, TABs included, but an old entry without a keyword begins with the TAB before
// its command: trimmed, its command would be taken for the keyword. So the values come from the
// file's own lines; each one is used only where it trims to what the INI read gives (the first
// [SMSGW] section and the first of duplicate keys, as the INI read takes them).
std::vector<std::string> OldKeywordValues() {
    std::vector<std::string> values = ReadNumberedList("SMSGW", "ReceiveSMSCommand");
    if (values.empty()) return values;
    std::ifstream in(SmsgwIniPath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<char> taken(values.size(), 0);
    bool inSection = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        std::string_view t = TrimBlanks(line);
        if (!t.empty() && t.front() == '[') {
            if (inSection) break;
            const size_t close = t.find(']');
            std::string_view name = t.substr(1, close == t.npos ? t.npos : close - 1);
            inSection = ini::NamesEqual(TrimBlanks(name), "SMSGW");
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos) continue;
        std::string_view key = TrimBlanks(line.substr(0, eq));
        constexpr std::string_view kPrefix = "ReceiveSMSCommand";
        if (!StartsWithNoCase(key, kPrefix)) continue;
        std::string_view digits = key.substr(kPrefix.size());
        if (digits.empty() || digits.size() > 9 || digits.front() == '0' ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const size_t n = std::stoul(std::string(digits));
        if (n > values.size() || taken[n - 1]) continue;
        taken[n - 1] = 1;
        std::string_view raw = line.substr(eq + 1);
        if (TrimBlanks(raw) == values[n - 1]) values[n - 1] = std::string(raw);
    }
    return values;
}

// An old value: keyword, command, response flag and receive numbers, separated by TABs (missing
// fields are empty, the flag then false), each without the blanks around it.
struct OldEntry {
    std::string keyword, command;
    bool sendResponse = false;
    std::string numbers;
};

OldEntry SplitOldValue(std::string_view value) {
    std::string field[4];
    for (size_t f = 0, start = 0; f < 4; ++f) {
        size_t tab = value.find('\t', start);
        field[f] =
            std::string(TrimBlanks(value.substr(start, tab == value.npos ? tab : tab - start)));
        if (tab == value.npos) break;
        start = tab + 1;
    }
    OldEntry e;
    e.keyword = field[0];
    e.command = field[1];
    e.sendResponse = IsYes(field[2]);
    e.numbers = field[3];
    return e;
}

// Why an old entry cannot become a keyword of the table; empty when it can.
std::string WhyNotStorable(const std::string& keyword, const std::string& entry,
                           const std::vector<std::string>& converted,
                           const std::vector<size_t>& convertedFrom) {
    if (keyword.empty()) return "it has no keyword";
    // The entry names its keyword section, and a section name ends at "]".
    if (entry.find(']') != std::string::npos)
        return "the keyword \"" + entry +
               "\" contains \"]\", which a keyword section's name cannot hold";
    // Two entries of one name would share one keyword section.
    size_t same = FindEntry(converted, entry);
    if (same != 0)
        return "the keyword \"" + entry + "\" is already that of ReceiveSMSCommand" +
               std::to_string(convertedFrom[same - 1]);
    return {};
}

}  // namespace

std::string KeywordSection(std::string_view entry) {
    return kKeywordSectionPrefix + std::string(entry);
}

std::vector<std::string> ReadKeywordTable() {
    return ReadNumberedList(kKeywordTableSection, "Keyword");
}

bool MigrateKeywordTable() {
    if (ReadSetting("SMSGW", "ReceiveSMSCommand1").empty()) return true;
    if (IsYes(ReadSetting(kKeywordTableSection, "NewFormat"))) return true;
    const std::vector<std::string> old = OldKeywordValues();
    // Entries are checked one by one and the good ones written in one batch: one entry that
    // cannot be stored must not keep the others (and NewFormat) from being written. Such an
    // entry keeps its old key and is reported once, since NewFormat ends the conversion.
    SettingsBatch batch;
    std::vector<std::string> converted;  // entries in table order (numbered from 1)
    std::vector<size_t> convertedFrom;   // their old numbers
    std::vector<std::string> notConverted;
    for (size_t i = 0; i < old.size(); ++i) {
        const OldEntry e = SplitOldValue(old[i]);
        const std::string entry = e.numbers.empty() ? e.keyword : e.keyword + "##" + e.numbers;
        std::string why = WhyNotStorable(e.keyword, entry, converted, convertedFrom);
        if (!why.empty()) {
            notConverted.push_back("The 2-Way keyword ReceiveSMSCommand" + std::to_string(i + 1) +
                                   " was not converted and stays in [SMSGW] as it was: " + why +
                                   ".");
            continue;
        }
        converted.push_back(entry);
        convertedFrom.push_back(i + 1);
        batch.Write(kKeywordTableSection, KeywordKey(converted.size()), entry);
        const std::string section = KeywordSection(entry);
        // An old value without a command field becomes a keyword without actions.
        if (!e.command.empty()) {
            const char* key = "Run";
            std::string actionValue = e.command;
            for (const OldAction& a : kOldActions) {
                if (StartsWithNoCase(e.command, a.prefix)) {
                    key = a.key;
                    actionValue = e.command.substr(std::char_traits<char>::length(a.prefix));
                    break;
                }
            }
            batch.Write(section, key, actionValue);
        }
        batch.Write(section, "RunSendResponse",
                    e.sendResponse ? std::optional<std::string_view>("Yes") : std::nullopt);
    }
    batch.Write(kKeywordTableSection, "NewFormat", "Yes");
    if (!batch.Commit()) return false;
    for (const std::string& text : notConverted)
        EventLogWrite(kEventSource, VELM_EVENT_WARNING, text.c_str());
    return true;
}

bool AppendKeyword(std::string_view entry) {
    if (entry.empty()) return false;
    std::vector<std::string> table = ReadKeywordTable();
    return WriteSetting(kKeywordTableSection, KeywordKey(table.size() + 1), entry);
}

bool RenameKeyword(std::string_view oldEntry, std::string_view newEntry) {
    std::vector<std::string> table = ReadKeywordTable();
    size_t n = FindEntry(table, oldEntry);
    if (n == 0 || newEntry.empty()) return false;
    return WriteSetting(kKeywordTableSection, KeywordKey(n), newEntry);
}

bool RemoveKeyword(std::string_view entry) {
    std::vector<std::string> table = ReadKeywordTable();
    size_t k = FindEntry(table, entry);
    if (k == 0) return false;
    SettingsBatch batch;
    for (size_t m = k; m < table.size(); ++m)
        batch.Write(kKeywordTableSection, KeywordKey(m), table[m]);
    batch.Write(kKeywordTableSection, KeywordKey(table.size()), std::nullopt);
    return batch.Commit();
}

void SplitKeywordEntry(std::string_view entry, std::string* keyword, std::string* numbers) {
    size_t sep = entry.find("##");
    *keyword = std::string(entry.substr(0, sep));
    *numbers = sep == std::string_view::npos ? std::string() : std::string(entry.substr(sep + 2));
}

std::string MakeKeywordEntry(std::string_view keyword, std::string_view numbers) {
    std::string entry(keyword);
    if (!numbers.empty()) entry.append("##").append(numbers);
    return entry;
}

std::string KeywordListText(std::string_view entry) {
    static const char* const kShown[] = {"DListAdd", "DListRemove", "ReplyFile",      "ReplyText",
                                         "MailTo",   "Run",         "RunSendResponse"};
    std::string text(entry);
    const std::string section = KeywordSection(entry);
    for (const char* key : kShown) {
        std::string value = ReadSetting(section, key);
        if (!value.empty()) text.append("\t").append(key).append("=").append(value);
    }
    if (text.size() > kKeywordValueMax) text.resize(kKeywordValueMax);
    return text;
}
