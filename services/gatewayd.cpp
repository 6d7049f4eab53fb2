// velmsms-gatewayd: the stand-in for the gateway service "VelmSMS".
#include <cstdint>

#include "services/outbound.h"
#include "services/php_cgi.h"
#include "services/smpp_server.h"
#include "services/standin.h"
#include "services/web_interface.h"

namespace {

// Stops the outbound worker first, which shuts the socket of an attempt in progress and leaves its
// request queued. Then the web interface stops, and then the open SMPP sessions end.
void AtStop() {
    StopOutbound();
    StopWebInterface();
    EndSmppSessions();
}

}  // namespace

int main() {
    AddWebInterfaceRoute("/php", ServePhpScript);
    // Each entry gives a display name, then the INI file, section, port key and default, and the
    // key of the address, then fields defined by StandInPort, and the connection or listening
    // handler.
    static const StandInPort ports[] = {
        {"Web Port", "SMSGW.INI", "SMSGW", "WebPort", "8800", "IPAddress", 2, SIZE_MAX, nullptr,
         WebInterfaceListening},
        {"Web SSL Port", "SMSGW.INI", "SMSGW", "WebPortSSL", "", "IPAddress", 8, SIZE_MAX, nullptr,
         WebInterfaceSslListening},
        {"SMPP Server Port", "SMSGW.INI", "SMSGW", "SMPPPort", "", "IPAddress", 4, 3,
         ServeSmppConnection},
        {"SMPP Server SSL Port", "SMSGW.INI", "SMSGW", "SMPPPortSSL", "", "IPAddress", 9, SIZE_MAX,
         ServeSmppSslConnection},
    };
    // The port count is computed from the array, so it stays right when entries are added.
    static const StandInInfo info = {"VelmSMS",
                                     "Velm SMS/MMS Gateway",
                                     "/VELM_SMSGW_ShMem",
                                     "SMSOut",
                                     ports,
                                     sizeof ports / sizeof ports[0],
                                     true,
                                     AtStop,
                                     true,
                                     StartOutbound,
                                     WakeOutbound};
    return RunStandIn(info);
}
