/* The C entry point through which a companion library adds pages to the property sheet.
 *
 * The program allocates the page table, fills its own pages, and hands the header and the
 * table position after its own pages to the library's MMSConfigAddPropertySheetPages; the
 * library writes its pages at header->nPages and advances nPages (never past maxPages).
 * The library's pages are procedures of the VelmProc kind: they reach the window system only
 * through header->ui, so a library never links the window system itself. */
#pragma once

#include "ui/ui_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Calls a library page may make (the window system fills the table). Texts are UTF-8. */
typedef struct VelmUiCalls {
    unsigned size; /* sizeof(VelmUiCalls) of the program; newer members are appended */
    unsigned (*GetText)(struct Window* w, int id, char* buf, unsigned size);
    void (*SetText)(struct Window* w, int id, const char* text);
    int (*IsChecked)(struct Window* w, int id);
    void (*SetCheck)(struct Window* w, int id, int checked);
    void (*Enable)(struct Window* w, int id, int enabled);
    void (*Show)(struct Window* w, int id, int visible);
    void (*SetFocus)(struct Window* w, int id);
    void (*SetTextColor)(struct Window* w, int id, uint32_t rgb);
    void (*ClearItems)(struct Window* w, int id);
    int (*AddItem)(struct Window* w, int id, const char* text);
    int (*ItemCount)(struct Window* w, int id);
    int (*GetSelection)(struct Window* w, int id);
    void (*SetSelection)(struct Window* w, int id, int index);
    void (*SetRowCount)(struct Window* w, int id, int count);
    void (*SetTimer)(struct Window* w, int timerId, unsigned periodMs);
    void (*KillTimer)(struct Window* w, int timerId);
    int (*MessageBox)(struct Window* w, const char* text, const char* caption, unsigned flags);
    void (*MarkChanged)(struct Window* page); /* sets the program's unsaved-changes flag too */
    int (*SheetHasChanges)(void);
    int (*SaveBeforeAction)(struct Window* page);
    int (*SetTextIfChanged)(struct Window* w, int id, const char* text);
    void (*OpenHelp)(void);
    void* (*GetParam)(struct Window* w);
    /* Enables Apply only; a library keeps its own changes flag and answers query 2038 with it. */
    void (*SheetChanged)(struct Window* page);
    /* The wait state and its progress lines (see ui/wait.h). */
    int (*ShowWaitCursor)(void);
    void (*RestoreCursor)(int previous);
    void (*PostProgress)(const char* line);
} VelmUiCalls;

/* One page: a flat template (rows separated by UI_ROWBREAK entries) and its procedure. */
typedef struct VelmPageDef {
    const char* title;        /* tab title */
    const char* name;         /* resource name */
    const VelmCtrl* controls; /* static for the program's lifetime */
    int controlCount;
    VelmProc proc;
    void* param; /* handed to UI_INIT and GetParam */
} VelmPageDef;

typedef struct VelmSheetHeader {
    unsigned size; /* sizeof(VelmSheetHeader) */
    int nPages;    /* pages filled so far; the library advances it */
    int maxPages;  /* capacity of the page table */
    int hasHelp;   /* the Help button is shown */
    const VelmUiCalls* ui;
} VelmSheetHeader;

/* The library's entry points (looked up with dlsym by these names). */
typedef int (*MMSConfigGetNumberOfPropertySheetPagesFn)(void);
typedef int (*MMSConfigAddPropertySheetPagesFn)(VelmSheetHeader* header, VelmPageDef* pages);

#ifdef __cplusplus
}
#endif
