// Route finding for outbound requests over the connection list and the routing options.
#include "services/outbound_route.h"

#include <vector>

#include "config/connections.h"
#include "config/settings.h"
#include "platform/ini.h"
#include "queues/messagefiles.h"

namespace {

// A numbered run of a connection's section (Route1, Route2, ... up to the first empty one).
std::vector<std::string> NumberedRun(const std::string& section, const char* family) {
    // Reads family1, family2 and onward until the first empty value or 10000 entries. For example,
    // Route1=+44, Route2=+49 and an empty Route3 give {"+44", "+49"}.
    std::vector<std::string> out;
    for (int n = 1; n <= 10000; ++n) {
        std::string v = ReadSetting(section, family + std::to_string(n));
        if (v.empty()) break;
        out.push_back(v);
    }
    return out;
}

// Drops one leading '+' so that "+4477" and "4477" compare alike; any other characters are kept as
// they are.
std::string Digits(const std::string& number) {
    return !number.empty() && number[0] == '+' ? number.substr(1) : number;
}

struct Candidate {
    bool eligible = false;
    bool preferred = false;
    bool anyTraffic = false;
};

// Each call reads the connection's settings again, so a settings change takes effect on the next
// request.
Candidate Judge(const std::string& name, const SmsFileRecord& r) {
    Candidate c;
    std::string section = ConnectionSection(name);
    std::string user = r.SubmitUser;
    bool listedUser = false;
    // A request with an empty SubmitUser never matches a listed account.
    for (const std::string& u : NumberedRun(section, "AllowedUser"))
        if (!user.empty() && ini::NamesEqual(u, user)) listedUser = true;
    // Without AllowedUserOnly every account is eligible; with it only the listed ones are.
    c.eligible = !IsYes(ReadSetting(section, "AllowedUserOnly")) || listedUser;
    c.preferred = listedUser;
    std::string number = Digits(r.PhoneNumber);
    for (const std::string& entry : NumberedRun(section, "Route")) {
        std::string prefix = Digits(entry);
        // The comparison is against the number with its '+' dropped. For example, number "+447700"
        // and Route1=+44 compare "44" with "447700", which matches. A number shorter than the
        // prefix never matches, and an empty entry is skipped.
        if (!prefix.empty() && number.compare(0, prefix.size(), prefix) == 0) c.preferred = true;
    }
    // This flag counts only for fallback, so a preferred connection is taken even when
    // RoutePrefOnly is set.
    c.anyTraffic = !IsYes(ReadSetting(section, "RoutePrefOnly"));
    return c;
}

}  // namespace

bool FindRoute(const SmsFileRecord& request, std::string* connection, std::string* why) {
    std::vector<std::string> names = ReadConnectionList();
    std::string wanted = request.SmscRoute;
    // A named route skips Judge entirely, so AllowedUserOnly and the Route lists do not apply. The
    // first connection in list order that matches by name or RouteName wins.
    if (!wanted.empty()) {
        for (const std::string& n : names)
            if (ini::NamesEqual(n, wanted) || ini::NamesEqual(ConnectionRouteName(n), wanted)) {
                *connection = n;
                return true;
            }
        *why = "No SMSC connection named \"" + wanted + "\" is defined";
        return false;
    }
    if (names.empty()) {
        *why = "No SMSC connections are defined";
        return false;
    }
    std::string fallback;
    // The first eligible preferred connection in list order returns at once. Otherwise the first
    // eligible connection that takes any traffic is kept as the fallback.
    for (const std::string& n : names) {
        Candidate c = Judge(n, request);
        if (!c.eligible) continue;
        if (c.preferred) {
            *connection = n;
            return true;
        }
        if (c.anyTraffic && fallback.empty()) fallback = n;
    }
    // This is reached when every connection is ineligible or only takes preferred traffic.
    if (fallback.empty()) {
        *why = std::string("No SMSC connection accepts messages to ") + request.PhoneNumber;
        return false;
    }
    *connection = fallback;
    return true;
}
