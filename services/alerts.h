// The gateway's alert mails: on its own events (start, stop, a port in use, the outbound queue
// past its threshold) the stand-in gateway sends the mail the administrator set up in [SMSGW]
// with DIALOG_ALERT, through the same SMTP client as the console's test, or hands it to the MMSC
// as a mail file when no SMTP server is set. The settings are read for each alert, so a change
// applies without a restart. Mails go out on a worker thread, so that the service keeps
// answering its stop control; a mail that could not be sent is written to the event log.
#pragma once

#include <string>

enum class AlertLevel { kInformation, kWarning, kError };

// Starts the worker; eventSource names the service in the event log ("VelmSMS").
void StartGatewayAlerts(const char* eventSource);
// Queues an alert of that level when alerts and that level are on.
void SendGatewayAlert(AlertLevel level, const std::string& text);
// AlertEMailQueueSize: the queue size above which a warning goes out; 0 when none is set.
unsigned long QueueAlertThreshold();
// Called with the outbound queue's size now and then: one warning when it grows past the
// threshold, and again only after it fell back to the threshold or below.
void CheckQueueAlert(unsigned long queued);
// Sends what is queued and ends the worker. A mail server that holds each command to the end of
// its wait must not keep the service from stopping: after maxWaitMs what is still unsent is
// written to the event log and left.
void StopGatewayAlerts(int maxWaitMs = 20000);
