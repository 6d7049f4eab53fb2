// The interface events: named POSIX semaphores, created on first use with rights for everyone
// (a console run by any user may queue a request for the service run by root), one set per
// installation (data directory).
#include "libs/smsuser/events.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "libs/smsuser/smsuser.h"
#include "platform/shm.h"

namespace {

// Only letters and digits: the name becomes part of a system-wide object name.
bool ValidInterface(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p))) return false;
    return true;
}

sem_t* OpenEvent(const char* interfaceName) {
    // Named for the data directory's installation, like the status blocks: a console of one
    // installation never wakes (or takes the wake-up of) another installation's service.
    char dir[4096] = {0};
    if (!GetProgramDataDirectory(dir)[0]) return nullptr;
    std::string name =
        std::string("/VELM_") + interfaceName + "_Event" + shm::InstallationSuffix(dir);
    mode_t old = umask(0);
    sem_t* s = sem_open(name.c_str(), O_CREAT, 0666, 0);
    umask(old);
    return s == SEM_FAILED ? nullptr : s;
}

}  // namespace

extern "C" int SetEventForInterface(const char* interfaceName, const char* /*name*/) {
    if (!ValidInterface(interfaceName)) return 0;
    sem_t* s = OpenEvent(interfaceName);
    if (!s) return 0;
    // One pending post is enough to wake the service; more would only make it scan again.
    int value = 0;
    bool ok = sem_getvalue(s, &value) == 0 && (value > 0 || sem_post(s) == 0);
    sem_close(s);
    return ok ? 1 : 0;
}

extern "C" int TakeInterfaceEvents(const char* interfaceName) {
    if (!ValidInterface(interfaceName)) return -1;
    sem_t* s = OpenEvent(interfaceName);
    if (!s) return -1;
    int taken = 0;
    while (sem_trywait(s) == 0) ++taken;
    sem_close(s);
    return taken;
}
