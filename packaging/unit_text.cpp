// velmsms-unit-text: writes the systemd unit files of both services, exactly as the console's
// systemd backend writes them when it installs a service, for a program directory and a data
// directory given on the command line. The package build runs it, so the units the package
// ships and the units the console writes come from the same code.
//
//   velmsms-unit-text OUTPUT-DIR PROGRAM-DIR DATA-DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/service.h"
#include "service/service.h"

namespace {

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmsms-unit-text OUTPUT-DIR PROGRAM-DIR DATA-DIR\n");
        return 2;
    }
    std::string out = WithSlash(argv[1]), prog = WithSlash(argv[2]), data = WithSlash(argv[3]);
    for (const ServiceInfo* s : {&kGatewayService, &kMmscService}) {
        svcmgr::Definition d = ServiceDefinition(*s, prog, data, data, data);
        std::string text;
        if (!svcmgr::UnitText(d, &text)) {
            std::fprintf(stderr, "velmsms-unit-text: %s cannot be written into a unit file\n",
                         d.executable.c_str());
            return 1;
        }
        std::string path = out + d.unit + ".service";
        std::ofstream f(path, std::ios::binary);
        f << text;
        f.close();
        if (!f) {
            std::fprintf(stderr, "velmsms-unit-text: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
