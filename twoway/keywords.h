// The 2-way keyword table in SMSGW.INI: [2Way-Keywords] Keyword1, Keyword2, ... (numbered
// without gaps, ended by the first missing or empty number) and NewFormat=Yes, plus one
// "2Way-Keyword-<entry>" section per keyword, which the pages write. Entries compare without
// regard to letter case; an entry is the keyword, optionally "##" and receive numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr char kKeywordTableSection[] = "2Way-Keywords";
constexpr char kKeywordSectionPrefix[] = "2Way-Keyword-";

// "2Way-Keyword-" + entry.
std::string KeywordSection(std::string_view entry);
// The keyword entries in table order.
std::vector<std::string> ReadKeywordTable();

// Converts the older [SMSGW] ReceiveSMSCommand%u table once (at start-up); does nothing when
// there is no old table or NewFormat is already Yes. False when the file could not be written.
bool MigrateKeywordTable();
// Stores the entry under the first empty number.
bool AppendKeyword(std::string_view entry);
// Replaces the first entry equal to oldEntry; nothing when it is not there.
bool RenameKeyword(std::string_view oldEntry, std::string_view newEntry);
// Removes the first entry equal to entry, moving the following ones one number down; nothing
// when it is not there.
bool RemoveKeyword(std::string_view entry);

// The keyword entry split at its first "##": the keyword and the receive numbers.
void SplitKeywordEntry(std::string_view entry, std::string* keyword, std::string* numbers);
// The entry for a keyword and its receive numbers (none: the keyword alone).
std::string MakeKeywordEntry(std::string_view keyword, std::string_view numbers);

// The longest entry or action value the gateway reads (its buffers hold 1024 bytes).
constexpr size_t kKeywordValueMax = 1023;

// The 2-Way page's line for an entry: the entry, then for each of DListAdd, DListRemove,
// ReplyFile, ReplyText, MailTo, Run and RunSendResponse set in its keyword section a TAB, the
// key, "=" and the value; cut at 1023 characters.
std::string KeywordListText(std::string_view entry);
