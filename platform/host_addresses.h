// The local host's IPv4 addresses and host name lookups, for the Web page's address list and
// its allow and block lists.
#pragma once

#include <string>
#include <vector>

namespace hostaddr {

// The IPv4 addresses of this host: those of every interface that is up (getifaddrs), then
// those the host name resolves to, without repeats, in that order, at most max of them.
std::vector<std::string> LocalIpv4Addresses(size_t max);

// Looks a host name up. Answers its IPv4 addresses in dotted form, in the resolver's order;
// *hasIpv6 (optional) tells whether the name has IPv6 addresses too. Empty when not found.
std::vector<std::string> ResolveIpv4(const std::string& name, bool* hasIpv6 = nullptr);

}  // namespace hostaddr
