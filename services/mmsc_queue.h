// The stand-in MMSC's outbound queue: each message of the MMSC queue directory (VASPQDir) is a
// routing file NAME.INI ([Routing] MessageID, [Recipients] Recip1, Recip2, ... each
// "address/TYPE=VASP:route" or "address/TYPE=PLMN") beside its content NAME.MMS. Delivering MMS
// is the real MMSC's work: the stand-in finds each recipient's route (VASPOUT/<route>/VASP.INI
// of the VASP configuration directory, [VASP] Protocol) and ends the message with one line per
// recipient in MMSC-YYYYMMDD.LOG (data directory, local date) saying why it was not delivered:
// a route that is not defined, a protocol it cannot deliver over, no route at all, a routing
// file or content that is missing or empty. The line comes first, then both files go.
//
// Line fields (the console reads the sixth, the outcome, and the seventh, the message id):
//   2015-10-21 14:05:09,TEST1A2B.MMS,,+4915100000000,VASP:route,FAILED: reason,TEST1A2B,1234
// with the content's size in bytes last.
#pragma once

#include <string>

void StartMmscQueue();
void WakeMmscQueue();
void StopMmscQueue();

// One pass over the MMSC queue (messages written in the last 300 ms wait: *young tells).
void ProcessMmscQueue(bool* young);
// Ends one message given by its content file's path (NAME.MMS).
void ProcessMmsMessage(const std::string& mmsPath);
