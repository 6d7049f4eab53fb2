// The routing group's questions to the account store: which preference entries are account
// names, and which accounts the local-user list offers.
//
// A store that cannot be read must not be taken for a store without accounts: every entry would
// then be saved as a Route%u text and the local user removed. So each question tells "no
// account" from "could not tell": an open that fails, a count the library cannot give, a walk
// that ends early, a record without a name, or any failure the library reports on the handle.
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "connections/routing.h"
#include "libs/smsuser/accounts.h"

namespace {

// The account store opened read-only for one question, closed when done.
struct StoreReader {
    int handle = 0;
    bool open = false;
    std::string reason;  // the first failure

    StoreReader() {
        open = SMSOpenUserFile(&handle, GENERIC_READ) != 0;
        if (!open) Failed("the account store could not be opened");
    }
    ~StoreReader() {
        if (open) SMSCloseUserFile(handle);
    }
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    // Records the first failure: the library's reason when it has one, else why. Returns false.
    bool Failed(const char* why) {
        if (!reason.empty()) return false;
        char buf[1024];
        reason = SMSGetUserFileError(open ? handle : 0, buf, sizeof buf) ? buf : why;
        return false;
    }
    // False when a call on the handle failed since it was opened (a lookup that failed answers
    // "not found", a walk that failed ends early).
    bool Clean() {
        char buf[8];
        return !SMSGetUserFileError(handle, buf, sizeof buf) || Failed("");
    }
    // The record a call returned: one without a name is damaged.
    bool Whole(const UserAccountRecord& record) {
        return record.name[0] != '\0' || Failed("an account record without a name");
    }

    // Walks every account in store order; each(record) for each. False when the walk could not
    // read every account the store counts.
    template <typename Each>
    bool Walk(Each each) {
        int count = SMSGetRecordCount(handle);
        if (count < 0) return Failed("the accounts could not be counted");
        UserAccountRecord record;
        int i = 0;
        for (; SMSGetUserRecord(handle, i, &record); ++i) {
            if (!Whole(record)) return false;
            each(record);
        }
        // Fewer records than counted is a failure, unless another program removed accounts
        // meanwhile (the store then counts what the walk saw).
        if (!Clean()) return false;
        return i >= count || SMSGetRecordCount(handle) == i ||
               Failed("the accounts could not all be read");
    }
};

std::string_view NameOf(const UserAccountRecord& record) {
    return std::string_view(record.name, strnlen(record.name, sizeof record.name));
}

}  // namespace

AccountSnapshot ReadAccountSnapshot() {
    AccountSnapshot snapshot;
    StoreReader store;
    snapshot.readable = store.open && store.Walk([&](const UserAccountRecord& record) {
        snapshot.names.emplace_back(NameOf(record));
        snapshot.accepting.push_back(record.acceptReceived ? 1 : 0);
    });
    if (!snapshot.readable) {
        snapshot.reason = store.reason;
        snapshot.names.clear();
        snapshot.accepting.clear();
    }
    return snapshot;
}

bool CheckAccounts(const std::vector<std::string>& list, std::vector<char>* isAccount,
                   std::string* reason) {
    isAccount->assign(list.size(), 0);
    if (list.empty()) return true;
    // One open for the whole list: opening the store once per entry would cost thousands of
    // opens on OK, and the answer cannot change while the dialog closes.
    StoreReader store;
    bool ok = store.open;
    int count = ok ? SMSGetRecordCount(store.handle) : 0;
    if (ok && count < 0) ok = store.Failed("the accounts could not be counted");
    if (ok && static_cast<size_t>(count) <= list.size()) {
        // Fewer accounts than entries: read every account once and look the entries up, with
        // the store's own rule (ASCII letter case ignored).
        std::unordered_set<std::string> names;
        names.reserve(static_cast<size_t>(count));
        ok = store.Walk(
            [&](const UserAccountRecord& record) { names.insert(LowerAscii(NameOf(record))); });
        for (size_t i = 0; ok && i < list.size(); ++i)
            (*isAccount)[i] = !list[i].empty() && names.count(LowerAscii(list[i])) ? 1 : 0;
    } else if (ok) {
        UserAccountRecord record;
        for (size_t i = 0; ok && i < list.size(); ++i) {
            const std::string& entry = list[i];
            // An account name has at most 50 characters; longer texts cannot be one.
            if (entry.empty() || entry.size() >= sizeof record.name) continue;
            if (!SMSFindUserRecord(store.handle, entry.c_str(), &record)) continue;
            ok = store.Whole(record);
            (*isAccount)[i] = 1;
        }
        ok = ok && store.Clean();
    }
    if (!ok) *reason = store.reason;
    return ok;
}

std::vector<std::string> LocalUserList(const AccountSnapshot& accounts, bool acceptingOnly,
                                       const std::string& storedLocalUser) {
    std::vector<std::string> items{kLocalUserDisabled};
    if (!accounts.readable) {
        if (!storedLocalUser.empty()) items.push_back(storedLocalUser);
        return items;
    }
    for (size_t i = 0; i < accounts.names.size(); ++i)
        if (!acceptingOnly || accounts.accepting[i]) items.push_back(accounts.names[i]);
    return items;
}
