// The keyword editor (DIALOG_EDIT_KW, "2-Way Keyword Processor"): one keyword, the receive
// numbers it applies to and its actions (text reply, image file, command or URL, e-mail,
// distribution lists). OK checks every field, writes the keyword's section in SMSGW.INI and
// hands the new keyword entry back; the 2-Way page then adds it to the table or renames the old
// entry. Cancel writes nothing.
#pragma once

#include <string>

#include "ui/dialog.h"

#define DIALOG_EDIT_KW "DIALOG_EDIT_KW"

enum : int {
    IDC_KW_KEYWORD = 1851,
    IDC_KW_NUMBERS,
    IDC_KW_REPLY,
    IDC_KW_REPLY_TEXT,
    IDC_KW_FILE,
    IDC_KW_FILE_NAME,
    IDC_KW_BROWSE,
    IDC_KW_RUN,
    IDC_KW_RUN_TEXT,
    IDC_KW_RESPONSE,
    IDC_KW_MAIL,
    IDC_KW_MAIL_TEXT,
    IDC_KW_DLIST_ADD,
    IDC_KW_DLIST_ADD_TEXT,
    IDC_KW_DLIST_REMOVE,
    IDC_KW_DLIST_REMOVE_TEXT,
};

// The directory reply images live in: the data directory's FILES (created when missing).
std::string ReplyFilesDirectory();

const DialogTemplate& KeywordEditorTemplate();
// param: the std::string holding the entry to edit ("" for a new keyword); nullptr ends the
// dialog at once with 0. On OK (result 1) the string holds the new entry.
intptr_t KeywordEditorProc(Window* w, const Event& e);

// Runs the editor; true on OK with *entry the new entry.
bool KeywordEditorDialog(Window* owner, std::string* entry);
