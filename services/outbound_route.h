// Which connection sends an outbound request. A request that names a connection (SMSCRoute=)
// goes over that connection, found by its name or its RouteName. Otherwise the connections'
// routing options decide, in list order: a connection whose preference list holds the
// submitting account (AllowedUser%u) or a prefix of the recipient's number (Route%u) is
// preferred; else the first connection that takes any other traffic (RoutePrefOnly not set).
// A connection with AllowedUserOnly takes messages of its listed accounts only.
#pragma once

#include <string>

struct SmsFileRecord;

// The connection's name, or false with the reason the request cannot be routed.
bool FindRoute(const SmsFileRecord& request, std::string* connection, std::string* why);
