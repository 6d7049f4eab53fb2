// velmsms-config: the administrator's console of the Velm SMS/MMS Gateway.
#include <cstdio>
#include <string>

#include "shell/shell.h"

int main(int argc, char** argv) {
    // The command line is one text, as the installer passes it: the words after the program's
    // name joined by spaces, searched for switches by substring.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    // Asking for help does nothing else, whatever switch the line also holds: it reads no
    // configuration and creates no directory.
    if (IsHelpRequest(line)) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    return RunConsole(line);
}
