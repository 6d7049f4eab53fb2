// The routes of a test message.
#include "queues/testmsg_routes.h"

#include "config/directories.h"
#include "config/settings.h"
#include "connections/smsc_list.h"
#include "platform/ini.h"

namespace {

constexpr std::string_view kAndroidPrefix = "VelmSMSModem - ";
constexpr std::string_view kMmscPrefix = "MMSCROUTE - ";
constexpr std::string_view kPhoneServer = "velmsmsmodem_";

// Rejects empty names, "." and "..", and names holding a slash, backslash or line break, so a
// route always names one entry directly under VASPOUT.
bool IsPlainDirectoryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\\r\n") == std::string::npos;
}

// Both tests ignore case, as the prefix check does; for example, protocol "mm1" with server
// "VELMSMSMODEM_x" counts.
bool IsPhoneRoute(const VaspRouteSettings& v) {
    return ini::NamesEqual(v.protocol, "MM1") && StartsWithNoCase(v.server, kPhoneServer);
}

}  // namespace

VaspRouteSettings ReadVaspRouteSettings(const std::string& route) {
    VaspRouteSettings v;
    // A name that is not plain gives empty settings, which both the phone check and the protocol
    // list reject.
    if (!IsPlainDirectoryName(route)) return v;
    std::string path = GetVaspConfigDirectory() + "VASPOUT/" + route + "/VASP.INI";
    v.protocol = ini::ReadString(path, "VASP", "Protocol");
    v.server = ini::ReadString(path, "VASP", "Server");
    return v;
}

TestRoutes WorkOutTestRoutes(std::string_view name,
                             VaspRouteSettings (*readVasp)(const std::string& route),
                             bool (*findConnection)(std::string_view name)) {
    TestRoutes r;
    if (StartsWithNoCase(name, kAndroidPrefix)) {
        r.sms = std::string(name);
        // AndroidRouteName refuses a route that is not a plain directory name.
        r.mms = AndroidRouteName(name);
        // The phone's own MMS route is kept only when it is an MM1 route to a phone server.
        if (!r.mms.empty() && !IsPhoneRoute(readVasp(r.mms))) r.mms.clear();
        return r;
    }
    if (!StartsWithNoCase(name, kMmscPrefix)) {
        r.sms = std::string(name);
        return r;
    }
    r.mms = std::string(name.substr(kMmscPrefix.size()));
    VaspRouteSettings v = readVasp(r.mms);
    if (IsPhoneRoute(v)) {
        // The part after the prefix keeps its case; for example, server "velmsmsmodem_pixel" names
        // "VelmSMSModem - pixel", used only when findConnection is given and finds it.
        std::string phone = std::string(kAndroidPrefix) + v.server.substr(kPhoneServer.size());
        if (findConnection && findConnection(phone)) r.sms = phone;
        return r;
    }
    static const char* const kProtocols[] = {"MM1", "MM4", "MM7", "EAIF"};
    bool known = false;
    // An empty or unknown protocol clears the MMS route too, leaving no route at all for this
    // name.
    for (const char* p : kProtocols) known = known || ini::NamesEqual(v.protocol, p);
    if (!known) r.mms.clear();
    return r;
}
