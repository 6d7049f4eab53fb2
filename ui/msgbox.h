// Message boxes: the one way the program tells the user about a failure or asks a question.
// In a window session they are drawn over the top window; in command-line mode they are
// printed to the terminal with their caption (errors on stderr, the rest on stdout), and a
// question is asked on the terminal when standard input is one, else answered with the
// choice that changes nothing (No, or Cancel where there is no No). On the terminal that
// choice is also what Enter alone, the end of input or an answer naming no button takes, and
// the prompt shows it in capitals ("[y/N]").
#pragma once

#include <string_view>

struct Window;  // a dialog, page or the sheet; nullptr means "the top window"

// Button sets, icons and options (values as the classic message box API, so they combine).
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x0,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,
};

// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The program title, caption of every box and of the sheet.
extern const char* const kProgramTitle;  // "Velm SMS/MMS Gateway v2015.10.21"

int MessageBox(Window* owner, std::string_view text, std::string_view caption, unsigned flags);

// Command-line mode (the service switches of the command line): no window is shown.
void SetCommandLineMode(bool on);
bool IsCommandLineMode();
