// Local IPv4 addresses from the interfaces and the host name, and IPv4 host name lookups.
#include "platform/host_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace hostaddr {
namespace {

// Only meant for AF_INET addresses. If conversion fails, text stays empty, and AddOnce then drops
// it.
std::string Dotted(const sockaddr* sa) {
    char text[INET_ADDRSTRLEN] = "";
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

// The linear search keeps the first-seen order. Once list holds max entries, every later address
// is ignored, whether new or a repeat.
void AddOnce(std::vector<std::string>* list, const std::string& a, size_t max) {
    if (a.empty() || list->size() >= max) return;
    if (std::find(list->begin(), list->end(), a) == list->end()) list->push_back(a);
}

}  // namespace

std::vector<std::string> LocalIpv4Addresses(size_t max) {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // If getifaddrs fails, only the interface addresses are skipped; the host name lookup below
    // can still add addresses. Interfaces without an address or not up are passed over.
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP))
                AddOnce(&out, Dotted(i->ifa_addr), max);
        freeifaddrs(list);
    }
    char name[256] = "";
    // The buffer starts zeroed and one byte is held back, so the name stays terminated even if
    // gethostname truncates it.
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        for (const std::string& a : ResolveIpv4(name)) AddOnce(&out, a, max);
    return out;
}

std::vector<std::string> ResolveIpv4(const std::string& name, bool* hasIpv6) {
    std::vector<std::string> out;
    if (hasIpv6) *hasIpv6 = false;
    if (name.empty()) return out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfo* i = list; i != nullptr; i = i->ai_next) {
        // At most 100 IPv4 addresses are kept from one lookup. IPv6 results are never listed, only
        // noted through hasIpv6; other families are skipped.
        if (i->ai_family == AF_INET)
            AddOnce(&out, Dotted(i->ai_addr), 100);
        else if (i->ai_family == AF_INET6 && hasIpv6)
            *hasIpv6 = true;
    }
    freeaddrinfo(list);
    return out;
}

}  // namespace hostaddr
