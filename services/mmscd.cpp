// velmsms-mmscd: the stand-in for the MMSC service "VelmMMSC".
#include <cstdint>

#include "services/mmsc_queue.h"
#include "services/standin.h"

int main() {
    static const StandInPort ports[] = {
        {"HTTP Port", "MMSC.INI", "MMSC", "HTTPPort", "8080", "IPAddress", 2, SIZE_MAX, nullptr},
        {"SMTP Port", "MMSC.INI", "MMSC", "SMTPPort", "25", "IPAddress", 6, SIZE_MAX, nullptr},
    };
    // The port count 2 is written out here, so it must match the ports array above.
    static const StandInInfo info = {
        "VelmMMSC",    "VelmSMS MMSC", "/VELM_MMSC_ShMem", "VASPOut",    ports, 2, false,
        StopMmscQueue, false,          StartMmscQueue,     WakeMmscQueue};
    return RunStandIn(info);
}
