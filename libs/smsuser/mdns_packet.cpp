// Multicast DNS messages of Android discovery: the question for the service and the reading of
// answers (PTR, SRV, TXT and A records, names with compression). Answers come from the network,
// so every length and pointer is checked before it is used.
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "libs/smsuser/mdns.h"

namespace mdns {
namespace {

// Record types as carried in each resource record's type field; ParseResponse skips answers of any
// other type.
constexpr uint16_t kTypeA = 1, kTypePtr = 12, kTypeTxt = 16, kTypeSrv = 33;
// A name may take at most this many bytes, counting each label plus its length byte. ReadName
// refuses longer names, and this limit also bounds how long it can keep following pointers.
constexpr size_t kMaxNameBytes = 255;

// Appends v with the most significant byte first, the order of every number in a DNS message.
void Put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v & 0xff));
}

// Callers check that two bytes (four for Get32) are left before reading.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Names compare without regard to ASCII case, so only A to Z are folded; every other byte, UTF-8
// included, must match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool LabelsEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Reads the name at *offset. Pointers must point backwards (to data already seen), which also
// ends every loop; *offset moves past the name as it stands in the record.
bool ReadName(const uint8_t* data, size_t size, size_t* offset, Name* name) {
    name->clear();
    size_t pos = *offset;
    size_t end = 0;  // where the record continues after the name (set at the first pointer)
    size_t bytes = 0;
    bool jumped = false;
    for (;;) {
        if (pos >= size) return false;
        uint8_t len = data[pos];
        if (len == 0) {
            if (!jumped) end = pos + 1;
            break;
        }
        // The top two bits set mark a compression pointer whose other 14 bits are an offset from
        // the start of the message. For the bytes 0xc0 0x0c, target is (0 << 8) | 12 = 12, just
        // past the header.
        if ((len & 0xc0) == 0xc0) {
            if (pos + 1 >= size) return false;
            size_t target = static_cast<size_t>(len & 0x3f) << 8 | data[pos + 1];
            if (target >= pos) return false;  // forward or self pointer: a loop or garbage
            // Only the first pointer fixes end, since the bytes reached through later jumps belong
            // to other records.
            if (!jumped) end = pos + 2;
            jumped = true;
            pos = target;
            continue;
        }
        if ((len & 0xc0) != 0) return false;  // reserved label kinds
        if (pos + 1 + len > size) return false;
        bytes += len + 1;
        if (bytes > kMaxNameBytes) return false;
        name->emplace_back(reinterpret_cast<const char*>(data + pos + 1), len);
        pos += 1 + len;
    }
    *offset = end;
    return true;
}

// Built once on the first call from VELMSMS_MODEM_SERVICE and shared by all later calls.
const Name& ServiceName() {
    static const Name n = SplitName(VELMSMS_MODEM_SERVICE);
    return n;
}

// An instance name of the service: one label in front of the service's labels.
bool IsInstanceName(const Name& n) {
    const Name& s = ServiceName();
    // With a service of three labels, only names of four labels qualify, and their first label is
    // the instance.
    if (n.size() != s.size() + 1) return false;
    return NamesEqual(Name(n.begin() + 1, n.end()), s);
}

// Looks up an instance by its label, ignoring case, and adds an empty one when none matches. A
// null return tells the caller to drop the record.
Instance* Entry(std::vector<Instance>* found, const std::string& name) {
    for (Instance& i : *found)
        if (LabelsEqual(i.name, name)) return &i;
    if (found->size() >= 256) return nullptr;  // a flood of names: keep the first ones
    found->push_back(Instance{});
    found->back().name = name;
    return &found->back();
}

}  // namespace

// Empty labels are skipped, so "a..b." gives the two labels a and b.
Name SplitName(const std::string& dotted) {
    Name n;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        if (dot > start) n.push_back(dotted.substr(start, dot - start));
        start = dot + 1;
    }
    return n;
}

bool NamesEqual(const Name& a, const Name& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!LabelsEqual(a[i], b[i])) return false;
    return true;
}

std::vector<uint8_t> BuildQuery(const std::vector<Name>& names, const std::vector<uint16_t>& types,
                                bool unicastAnswer) {
    std::vector<uint8_t> out;
    Put16(&out, 0);  // id
    Put16(&out, 0);  // flags: a standard query
    // One question per name; the answer, authority and additional counts stay zero.
    Put16(&out, static_cast<uint16_t>(names.size()));
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, 0);
    for (size_t q = 0; q < names.size(); ++q) {
        for (const std::string& label : names[q]) {
            // A label length must fit in six bits, so longer labels are cut to 63 bytes.
            size_t len = std::min<size_t>(label.size(), 63);
            out.push_back(static_cast<uint8_t>(len));
            out.insert(out.end(), label.begin(), label.begin() + static_cast<long>(len));
        }
        out.push_back(0);
        // A name without a matching entry in types asks for PTR records.
        Put16(&out, q < types.size() ? types[q] : kTypePtr);
        // Class 1 (Internet), with the top bit set when the answer is wanted by unicast.
        Put16(&out, static_cast<uint16_t>(1 | (unicastAnswer ? 0x8000 : 0)));
    }
    return out;
}

bool ParseResponse(const uint8_t* data, size_t size, Answers* answers) {
    // answers is not cleared, so instances and hosts from earlier calls are found again and
    // updated.
    std::vector<Instance>* found = &answers->instances;
    if (size < 12) return false;
    uint16_t flags = Get16(data + 2);
    if ((flags & 0x8000) == 0) return false;  // a question, not an answer
    size_t questions = Get16(data + 4);
    // Answer, authority and additional records are all read alike.
    size_t records = size_t{Get16(data + 6)} + Get16(data + 8) + Get16(data + 10);
    size_t pos = 12;
    Name name;
    for (size_t i = 0; i < questions; ++i) {
        if (!ReadName(data, size, &pos, &name) || pos + 4 > size) return false;
        // Skips the question's type and class.
        pos += 4;
    }
    for (size_t i = 0; i < records; ++i) {
        // After the name, type, class, TTL and data length take 10 bytes.
        if (!ReadName(data, size, &pos, &name) || pos + 10 > size) return false;
        uint16_t type = Get16(data + pos);
        uint32_t ttl = Get32(data + pos + 4);
        size_t rdlen = Get16(data + pos + 8);
        pos += 10;
        if (pos + rdlen > size) return false;
        size_t rdata = pos;
        size_t rdend = pos + rdlen;
        // pos moves past the data before the data is read, so a record left with continue still
        // leaves the walk at the next record.
        pos = rdend;
        if (type == kTypePtr && NamesEqual(name, ServiceName())) {
            Name target;
            size_t at = rdata;
            if (!ReadName(data, size, &at, &target) || at > rdend) continue;
            if (!IsInstanceName(target)) continue;
            Instance* e = Entry(found, target[0]);
            if (!e) continue;
            // A TTL of zero announces that the instance is leaving; a later PTR with a nonzero TTL
            // clears the flag again.
            e->goodbye = ttl == 0;
        } else if (type == kTypeSrv && IsInstanceName(name)) {
            // SRV data starts with priority, weight and port (6 bytes), then the host name, which
            // needs at least one more byte.
            if (rdlen < 7) continue;
            Name target;
            size_t at = rdata + 6;
            if (!ReadName(data, size, &at, &target) || at > rdend) continue;
            Instance* e = Entry(found, name[0]);
            if (!e) continue;
            e->port = Get16(data + rdata + 4);
            e->hasPort = true;
            e->target = target;
        } else if (type == kTypeTxt && IsInstanceName(name)) {
            Instance* e = Entry(found, name[0]);
            if (!e) continue;
            for (size_t at = rdata; at < rdend;) {
                // Each TXT item is a length byte followed by its text; an item running past the
                // record ends the scan.
                size_t len = data[at];
                if (at + 1 + len > rdend) break;
                std::string item(reinterpret_cast<const char*>(data + at + 1), len);
                // Only an id with a non-empty value is taken.
                if (item.size() > 3 && strncasecmp(item.c_str(), "id=", 3) == 0)
                    e->id = item.substr(3);
                at += 1 + len;
            }
        } else if (type == kTypeA && rdlen == 4) {
            uint32_t ip;
            // The four bytes are copied as they stand, so ip holds the address in network byte
            // order.
            memcpy(&ip, data + rdata, 4);
            bool known = false;
            for (auto& h : answers->hosts)
                if (NamesEqual(h.first, name)) {
                    h.second = ip;
                    known = true;
                }
            if (!known && answers->hosts.size() < 256) answers->hosts.emplace_back(name, ip);
        }
    }
    // Host addresses are joined to instances only after every record is read, so an A record may
    // come before or after the SRV naming its host. An instance whose host has no A record keeps
    // the address it had.
    for (Instance& e : *found) {
        if (e.target.empty()) continue;
        for (const auto& h : answers->hosts)
            if (NamesEqual(h.first, e.target)) e.address = h.second;
    }
    return true;
}

}  // namespace mdns
