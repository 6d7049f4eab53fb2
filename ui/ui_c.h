/* The C-compatible core of the window system: control kinds and flags, event codes, the
 * control template entry and the event record. C++ code includes ui/dialog.h, which builds on
 * this; a companion library (plain C or C++ in another .so) uses this header together with
 * ui/sheet_c.h to add pages to the property sheet. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Window; /* a dialog, a page, the sheet or a message box; opaque outside ui/ */

/* Control kinds of a template. UI_ROWBREAK only appears in flat (C) templates. */
enum {
    UI_ROWBREAK = 0,
    UI_LABEL = 1,  /* static text; names the control after it in its row (label for) */
    UI_EDIT = 2,   /* UI_PASSWORD, UI_MULTILINE, UI_READONLY, UI_NUMBER; limit = max length */
    UI_BUTTON = 3, /* push button; UI_DEFAULT marks the one Enter presses */
    UI_CHECK = 4,  /* check box, toggled by a click before the procedure hears of it */
    UI_RADIO = 5, /* radio button; UI_GROUPSTART begins a group, the group runs to the next start */
    UI_GROUP = 6, /* group box around the next `height` rows */
    UI_LISTBOX = 7,  /* UI_SORT, UI_MULTISEL; extra = tab stops in characters, "12,30" */
    UI_COMBO = 8,    /* drop-down list (pick only); UI_SORT */
    UI_LISTVIEW = 9, /* extra = columns "Name:24|Status:12" (width in characters); UI_VIRTUAL,
                        UI_MULTISEL; height = visible rows */
    UI_TEXT = 10,    /* a block of read-only text (several lines, wraps) */
    UI_CHART = 11,   /* a chart the program fills (C++: SetChart); height = lines it takes */
    UI_MEDIA = 12    /* a picture, sound or video file (C++: SetMediaFile); height = lines */
};

/* Control flags. */
enum {
    UI_PASSWORD = 0x1,
    UI_MULTILINE = 0x2,
    UI_READONLY = 0x4,
    UI_SORT = 0x8,
    UI_MULTISEL = 0x10,
    UI_VIRTUAL = 0x20,
    UI_DEFAULT = 0x40,
    UI_GROUPSTART = 0x80,
    UI_DISABLED = 0x100, /* starts disabled */
    UI_HIDDEN = 0x200,   /* starts hidden */
    UI_NUMBER = 0x400,   /* edit accepts digits only */
    UI_RIGHT = 0x800,    /* pushed to the right end of its row */
    UI_FILL = 0x1000     /* takes the rest of the row's width */
};

/* One control of a template. Texts are the program's own captions; '&' before a letter marks
 * the keyboard accelerator ("&Add" = Alt+A). */
typedef struct VelmCtrl {
    int kind;
    int id;           /* 0 for labels nobody addresses */
    const char* text; /* caption or initial text */
    unsigned flags;
    int width;  /* in characters; 0 = natural */
    int height; /* lines (edit, list box, list view) or enclosed rows (group box) */
    int limit;  /* edit: maximum length in bytes, 0 = none */
    const char* extra;
} VelmCtrl;

/* Messages a procedure receives. */
enum {
    UI_INIT = 1,    /* controls exist; set their contents. param = the dialog's parameter */
    UI_COMMAND = 2, /* id = control, code = notification below */
    UI_TIMER = 3,   /* id = timer id */
    UI_NOTIFY = 4,  /* page notifications: code = UI_PSN_* */
    UI_DESTROY = 5,
    UI_GETROW = 6, /* virtual list view wants the text of (row, col) of control id */
    UI_FINDROW = 7 /* virtual list view searches typed text (C++: *text; C: out). row = where the
                      search starts. Answer the found row + 1, -1 when nothing matches, or 0 to
                      let the window system compare the first column of each row itself */
};

/* Command notifications. */
enum {
    UI_CLICKED = 0,
    UI_CHANGED = 1,    /* edit text changed by the user */
    UI_SELCHANGE = 2,  /* list box, drop-down or list view selection changed */
    UI_DBLCLK = 3,     /* param = row */
    UI_KEY_ENTER = 4,  /* Enter in a list */
    UI_KEY_DELETE = 5, /* Delete in a list */
    UI_KEY_INSERT = 6, /* Insert in a list */
    UI_COLUMNCLICK = 7 /* list view header clicked; param = column */
};

/* Page notifications (UI_NOTIFY). The procedure's return value is the page's answer:
 * SETACTIVE: ignored; KILLACTIVE: non-zero refuses to leave the page; APPLY: non-zero refuses
 * (the sheet stays open on that page); QUERYCANCEL: non-zero refuses to close;
 * QUERYSIBLINGS: param = code, param2 = second parameter; non-zero answers (and stops the query);
 * HELP, RESET: ignored. */
enum {
    UI_PSN_SETACTIVE = 1,
    UI_PSN_KILLACTIVE = 2,
    UI_PSN_APPLY = 3,
    UI_PSN_QUERYCANCEL = 4,
    UI_PSN_HELP = 5,
    UI_PSN_RESET = 6,
    UI_PSN_QUERYSIBLINGS = 7
};

/* The private query every page answers with its unsaved-changes flag. */
enum { UI_QUERY_CHANGES = 2038 };

/* Dialog results and the sheet's own buttons. */
enum { UI_IDOK = 1, UI_IDCANCEL = 2, UI_IDAPPLY = 0x3021, UI_IDHELP = 0x3022 };

/* Colours for UI_SetTextColor: 0x00RRGGBB; 0 = the theme's text colour. */
enum { UI_COLOR_DEFAULT = 0, UI_COLOR_RED = 0xC00000 };

/* The event record a C procedure receives. For UI_GETROW the procedure writes the cell's text
 * into out (outSize bytes, terminated). */
typedef struct VelmEvent {
    int msg;
    int id;
    int code;
    intptr_t param;
    intptr_t param2;
    int row;
    int col;
    char* out;
    unsigned outSize;
} VelmEvent;

typedef intptr_t (*VelmProc)(struct Window* w, const VelmEvent* e);

#ifdef __cplusplus
}
#endif
