// Live SMPP sessions per account, from the session flag files.
#include "users/active_clients.h"

#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "config/settings.h"
#include "libs/smsuser/activeusers.h"

namespace {

// The live flags of the directory, in directory order, each parsed; stale ones are deleted.
template <class Fn>
void ForEachLiveFlag(const std::string& flagDir, Fn fn) {
    // An error opening or advancing the directory ends the walk without throwing.
    std::error_code ec;
    std::filesystem::directory_iterator it(flagDir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        // The suffix is compared case-insensitively, so "x.FLG" counts.
        if (file.size() < 4 || LowerAscii(file.substr(file.size() - 4)) != ".flg") continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        if (!SMSActiveUserFlagIsLive(it->path().c_str())) continue;
        std::string origin, bind, account;
        // Names that fail to parse are skipped.
        if (ParseFlagName(file, &origin, &bind, &account)) fn(origin, bind, account);
    }
}

// 1 gives "1 message sent today" and 3 gives "3 messages sent today".
std::string Count(uint64_t n, const char* what) {
    return std::to_string(n) + " message" + (n == 1 ? "" : "s") + " sent " + what;
}

}  // namespace

// Origin is the text before the first '-', bind the text between the second and third, and account
// everything after the third, so it may hold '-'. The part between the first and second is
// ignored. "host-x-T-bob.flg" gives origin "host", bind "T" and account "bob". With fewer than
// three dashes it returns false. The outputs are written before the emptiness check.
bool ParseFlagName(std::string_view file, std::string* origin, std::string* bind,
                   std::string* account) {
    if (file.size() < 4 || LowerAscii(file.substr(file.size() - 4)) != ".flg") return false;
    file.remove_suffix(4);
    size_t a = file.find('-');
    size_t b = a == std::string_view::npos ? a : file.find('-', a + 1);
    size_t c = b == std::string_view::npos ? b : file.find('-', b + 1);
    if (c == std::string_view::npos) return false;
    *origin = std::string(file.substr(0, a));
    *bind = std::string(file.substr(b + 1, c - b - 1));
    *account = std::string(file.substr(c + 1));
    return !origin->empty() && !bind->empty() && !account->empty();
}

// Names are grouped case-insensitively and keep the spelling seen first. Once maxAccounts accounts
// are held, new names are dropped but held ones are still counted; maxAccounts 0 gives an empty
// list.
std::vector<ActiveAccount> CollectActiveAccounts(const std::string& flagDir, size_t maxAccounts) {
    std::vector<ActiveAccount> accounts;
    std::unordered_map<std::string, size_t> index;  // lower-case name -> place in accounts
    ForEachLiveFlag(flagDir, [&](const std::string&, const std::string&, const std::string& name) {
        auto found = index.find(LowerAscii(name));
        if (found != index.end()) {
            ++accounts[found->second].connections;
        } else if (accounts.size() < maxAccounts) {
            index.emplace(LowerAscii(name), accounts.size());
            accounts.push_back({name, 1});
        }
    });
    return accounts;
}

std::string ActiveAccountLine(const ActiveAccount& account) {
    return account.name + "\t" +
           (account.connections == 1 ? std::string("1 connection")
                                     : std::to_string(account.connections) + " connections");
}

// The month count is always shown and today's only when nonzero. Binds other than the single
// letters T, S or R are ignored, and an origin left with all counts zero prints no line.
std::string ActiveAccountDetails(const std::string& flagDir, std::string_view account,
                                 const AccountUsage& usage) {
    std::string text;
    if (usage.today) text += Count(usage.today, "today") + ", ";
    text += Count(usage.month, "this month") + "\r\n\r\nConnections:\r\n";
    // Each origin once, in the order first seen, with its sessions by bind type.
    struct Origin {
        std::string name;
        unsigned counts[3] = {0, 0, 0};
    };
    static const char kBinds[3] = {'T', 'S', 'R'};
    static const char* const kWords[3] = {" transceiver", " sender", " receiver"};
    std::vector<Origin> origins;
    std::string wanted = LowerAscii(account);
    ForEachLiveFlag(
        flagDir, [&](const std::string& origin, const std::string& bind, const std::string& name) {
            if (LowerAscii(name) != wanted || bind.size() != 1) return;
            size_t i = 0;
            while (i < origins.size() && origins[i].name != origin) ++i;
            if (i == origins.size()) origins.push_back({origin});
            for (int k = 0; k < 3; ++k)
                if (bind[0] == kBinds[k]) ++origins[i].counts[k];
        });
    for (const Origin& o : origins) {
        std::string line;
        for (int k = 0; k < 3; ++k) {
            if (!o.counts[k]) continue;
            if (!line.empty()) line += ", ";
            line += std::to_string(o.counts[k]) + kWords[k];
        }
        if (!line.empty()) text += o.name + " - " + line + "\r\n";
    }
    // The cut may fall inside a line.
    if (text.size() > 2047) text.resize(2047);
    return text;
}
