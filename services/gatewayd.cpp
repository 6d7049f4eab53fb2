// velmsms-gatewayd: the stand-in for the gateway service "VelmSMS".
#include <cstdint>

#include "services/outbound.h"
#include "services/smpp_server.h"
#include "services/standin.h"

namespace {
void AtStop() {
    StopOutbound();
    EndSmppSessions();
}
}  // namespace

int main() {
    static const StandInPort ports[] = {
        {"Web Port", "SMSGW.INI", "SMSGW", "WebPort", "8800", "IPAddress", 2, SIZE_MAX, nullptr},
        {"SMPP Server Port", "SMSGW.INI", "SMSGW", "SMPPPort", "", "IPAddress", 4, 3,
         ServeSmppConnection},
    };
    static const StandInInfo info = {
        "VelmSMS", "Velm SMS/MMS Gateway", "/VELM_SMSGW_ShMem", "SMSOut", ports, 2, true, AtStop,
        true,      StartOutbound,          WakeOutbound};
    return RunStandIn(info);
}
