// Keyword table storage and the one-time conversion of the older ReceiveSMSCommand table.
#include "twoway/keywords.h"

#include <cstdio>

#include "config/settings.h"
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

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ini::NamesEqual(text.substr(0, prefix.size()), prefix);
}

// The number (from 1) of the first entry equal to entry, or 0.
size_t FindEntry(const std::vector<std::string>& table, std::string_view entry) {
    for (size_t i = 0; i < table.size(); ++i)
        if (ini::NamesEqual(table[i], entry)) return i + 1;
    return 0;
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
    std::vector<std::string> old = ReadNumberedList("SMSGW", "ReceiveSMSCommand");
    SettingsBatch batch;
    // Entries are numbered in the order written, so that one without a keyword cannot leave
    // a gap that would end the table early.
    size_t written = 0;
    for (const std::string& value : old) {
        // Keyword, command, response flag, receive numbers; missing fields are empty.
        std::vector<std::string> field;
        for (size_t start = 0; field.size() < 4;) {
            size_t tab = value.find('\t', start);
            field.push_back(value.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        field.resize(4);
        const std::string& keyword = field[0];
        const std::string& command = field[1];
        bool sendResponse = IsYes(field[2]);
        const std::string& numbers = field[3];
        if (keyword.empty()) continue;
        std::string entry = numbers.empty() ? keyword : keyword + "##" + numbers;
        batch.Write(kKeywordTableSection, KeywordKey(++written), entry);
        std::string section = KeywordSection(entry);
        // An old value without a command field becomes a keyword without actions.
        if (!command.empty()) {
            const char* key = "Run";
            std::string actionValue = command;
            for (const OldAction& a : kOldActions) {
                if (StartsWithNoCase(command, a.prefix)) {
                    key = a.key;
                    actionValue = command.substr(std::char_traits<char>::length(a.prefix));
                    break;
                }
            }
            batch.Write(section, key, actionValue);
        }
        batch.Write(section, "RunSendResponse",
                    sendResponse ? std::optional<std::string_view>("Yes") : std::nullopt);
    }
    batch.Write(kKeywordTableSection, "NewFormat", "Yes");
    return batch.Commit();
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
