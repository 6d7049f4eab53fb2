// Which routes a test message of a connection takes: the SMS route (the connection named in the
// request's SMSCRoute) and the MMS route (an outbound MMSC route, "VASP"), worked out from the
// connection name and the MMSC route's settings.
#pragma once

#include <string>
#include <string_view>

struct TestRoutes {
    std::string sms;  // empty: no test SMS through this connection
    std::string mms;  // empty: no test MMS
};

// [VASP] Protocol and Server of an outbound MMSC route.
struct VaspRouteSettings {
    std::string protocol;
    std::string server;
};

// The settings of a route from its VASP.INI (VASP configuration directory + "VASPOUT/" + route +
// "/VASP.INI"); empty for a route name that is not a plain directory name.
VaspRouteSettings ReadVaspRouteSettings(const std::string& route);

// The rules:
// - "VelmSMSModem - host:port" (an Android phone): SMS through it; MMS through route "host"
//   when that route is MM1 to a server beginning "velmsmsmodem_" (the phone itself).
// - "MMSCROUTE - route": MMS through the route when its protocol is MM1, MM4, MM7 or EAIF; an MM1
//   route to a phone ("velmsmsmodem_X") also sends SMS through "VelmSMSModem - X" when that
//   connection exists.
// - any other name: SMS through it, no MMS.
TestRoutes WorkOutTestRoutes(std::string_view connectionName,
                             VaspRouteSettings (*readVasp)(const std::string& route),
                             bool (*findConnection)(std::string_view name));
