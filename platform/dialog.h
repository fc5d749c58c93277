// Dialog stand-in for the converter: a dialog is a record of controls by id (text, enabled,
// checked, list items, selection, progress range and position) with a dialog procedure, and a
// thread-safe message queue that the dialog thread empties. Front ends (the command line today)
// act on it as a user does: typing into an edit, clicking a button or a check box, choosing a
// list item, closing the window. They watch it through a change hook.
//
// Threads: the thread that creates a dialog is its dialog thread; only it runs the dialog
// procedure and changes controls. Every control call and Dlg_Send made on another thread is
// marshalled to the dialog thread and waits until it has been handled there, so a worker never
// touches a control itself. Once the dialog thread has left its message loop, marshalled calls
// from other threads return at once with 0 instead of waiting for ever.
//
// Message numbers follow the desktop window system, so WM_USER + 1 (0x401) is what it was.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint32_t DlgHandle;  // 0 = no dialog

enum {
  DLG_WM_DESTROY = 0x0002,
  DLG_WM_CLOSE = 0x0010,
  DLG_WM_QUIT = 0x0012,
  DLG_WM_INITDIALOG = 0x0110,
  DLG_WM_COMMAND = 0x0111,  // wparam = control id | notification code << 16
  DLG_WM_USER = 0x0400,
};

// Notification codes in the high half of a command's wparam.
enum {
  DLG_BN_CLICKED = 0,
  DLG_CBN_SELCHANGE = 1,
  DLG_EN_CHANGE = 0x0300,
};

enum {
  DLG_STATIC = 1,
  DLG_EDIT,
  DLG_BUTTON,
  DLG_CHECKBOX,  // auto check box: a click toggles its check mark before the command
  DLG_LIST,      // drop-down list
  DLG_PROGRESS,
};

enum {
  DLG_SORTED = 1,      // list: items are kept in byte order of their text
  DLG_DEFAULT = 2,     // button: the default push button
  DLG_RIGHT = 4,       // static: right-aligned text
  DLG_AUTOSCROLL = 8,  // edit: auto horizontal scroll
  DLG_BORDER = 16,
};

enum {
  DLG_TEXT_MAX = 1024,  // longest control text kept, terminator included
  DLG_ITEM_MAX = 64,    // longest list item kept, terminator included
  DLG_CONTROLS_MAX = 64,
};

// One control of a template; id 0 for labels no one addresses.
struct DlgControlDef {
  int id;
  int kind;
  const char *text;  // Shift-JIS, may be null
  int x, y, w, h;    // dialog units, kept for a graphical front end
  int flags;
};

struct DlgTemplate {
  int resource;  // template number, for messages only
  const char *font_face;
  int font_points;
  int w, h;
  const DlgControlDef *controls;
  int count;
};

struct DlgMsg {
  DlgHandle dialog;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};

typedef intptr_t (*DlgProc)(DlgHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

// ---- Window classes and dialogs (dialog thread) ------------------------------------------
// 1 on success; a class registered twice fails. The class name is how a second start of the
// program finds the first one (Dlg_FindWindow).
int Dlg_RegisterClass(const char *class_name);
void Dlg_UnregisterClass(const char *class_name);
// The open dialog created under this class, or 0.
DlgHandle Dlg_FindWindow(const char *class_name);
// Creates a modeless dialog of class_name from the template, owned by the calling thread, and
// sends it DLG_WM_INITDIALOG before returning. 0 on failure (unknown class, no room, no memory).
DlgHandle Dlg_Create(const char *class_name, const DlgTemplate *t, DlgProc proc);
// Sends DLG_WM_DESTROY and forgets the dialog; messages still queued for it are dropped.
void Dlg_Destroy(DlgHandle dialog);
int Dlg_IsWindow(DlgHandle dialog);
void Dlg_Show(DlgHandle dialog, int show);
void Dlg_BringToFront(DlgHandle dialog);
// Front ends that draw the dialog ask for a repaint with this; the change hook is told.
void Dlg_Update(DlgHandle dialog);

// ---- Messages -----------------------------------------------------------------------------
// Waits for the next message of the calling thread's queue; 0 when it is the quit message.
int Dlg_GetMessage(DlgMsg *out);
// Like Dlg_GetMessage, but waits at most timeout_ms: 1 with a message, 0 when none came in
// time, -1 for the quit message. Marshalled calls are handled while it waits.
int Dlg_WaitMessage(DlgMsg *out, uint32_t timeout_ms);
intptr_t Dlg_Dispatch(const DlgMsg *m);
// 1 when queued.
int Dlg_Post(DlgHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Runs the dialog procedure on the dialog thread and returns its result; from another thread
// it waits (0 when the dialog is gone or its loop has ended).
intptr_t Dlg_Send(DlgHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
void Dlg_PostQuit(int exit_code);
// Runs fn(ctx) on the dialog thread and waits until it ran: directly when called there. 0 when
// there is no dialog thread or its loop has ended (fn did not run). A display backend shows
// what other threads ask of it this way.
int Dlg_Invoke(void (*fn)(void *ctx), void *ctx);
// Ends the message loop's life for marshalled calls: from now on they return 0 at once.
// Called by the dialog thread after its loop.
void Dlg_EndLoop(void);

// ---- Controls (any thread; marshalled to the dialog thread and waiting) --------------------
int Dlg_SetTitle(DlgHandle dialog, const char *text);
int Dlg_GetTitle(DlgHandle dialog, char *out, size_t cap);
int Dlg_SetText(DlgHandle dialog, int id, const char *text);
// Copies at most cap - 1 bytes and a terminator; returns the length copied, -1 on failure.
int Dlg_GetText(DlgHandle dialog, int id, char *out, size_t cap);
int Dlg_Enable(DlgHandle dialog, int id, int enable);
int Dlg_IsEnabled(DlgHandle dialog, int id);
int Dlg_SetChecked(DlgHandle dialog, int id, int checked);
int Dlg_IsChecked(DlgHandle dialog, int id);
// Adds an item (a sorted list puts it in its place) and returns its index, -1 on failure.
int Dlg_AddItem(DlgHandle dialog, int id, const char *text);
int Dlg_ItemCount(DlgHandle dialog, int id);
int Dlg_GetItemText(DlgHandle dialog, int id, int index, char *out, size_t cap);
// First item whose text begins with prefix (the list's own prefix search), -1 when none.
int Dlg_FindItem(DlgHandle dialog, int id, const char *prefix);
int Dlg_SetSelection(DlgHandle dialog, int id, int index);  // -1 clears it
int Dlg_GetSelection(DlgHandle dialog, int id);             // -1 when none
// Progress bars: the range is 0 .. hi with hi cut to 16 bits; the position is kept within it.
int Dlg_SetProgressRange(DlgHandle dialog, int id, int hi);
int Dlg_SetProgressPos(DlgHandle dialog, int id, int pos);
int Dlg_GetProgress(DlgHandle dialog, int id, int *hi, int *pos);

// ---- Front ends ---------------------------------------------------------------------------
// Called on the dialog thread after a control (id) or the title (id 0) changed, with id -1
// (DLG_CHANGE_ALL) after a repaint request, and with id -2 (DLG_CHANGE_DESTROYED) when the
// dialog is being destroyed. One hook per dialog; null removes it.
enum { DLG_CHANGE_ALL = -1, DLG_CHANGE_DESTROYED = -2 };
typedef void (*DlgChangeHook)(DlgHandle dialog, int id, void *user);
void Dlg_SetChangeHook(DlgHandle dialog, DlgChangeHook hook, void *user);
// A user's actions. Each is refused (returns 0) when the control is disabled or missing, and
// otherwise waits until the dialog procedure has handled the command it causes.
int Dlg_UserType(DlgHandle dialog, int id, const char *text);  // new text, then EN_CHANGE
int Dlg_UserClick(DlgHandle dialog, int id);  // a check box toggles first; then BN_CLICKED
int Dlg_UserSelect(DlgHandle dialog, int id, int index);  // new selection, then CBN_SELCHANGE
int Dlg_UserClose(DlgHandle dialog);                      // posts DLG_WM_CLOSE

// ---- Threads ------------------------------------------------------------------------------
typedef struct DlgThreadRec *DlgThread;
// Starts fn(arg) on a new thread at once; null on failure.
DlgThread Dlg_CreateThread(void (*fn)(void *arg), void *arg);
// Asks the host to run the thread above normal priority; 0 when the host refuses (the
// thread then runs on at normal priority).
int Dlg_RaiseThreadPriority(DlgThread t);
// Releases the handle; the thread runs on to its end by itself.
void Dlg_CloseThread(DlgThread t);
// 1 while the thread has not returned.
int Dlg_ThreadRunning(DlgThread t);

// ---- Event pump ----------------------------------------------------------------------------
// A display backend whose toolkit has its own event loop on the dialog thread lends it to the
// dialog thread's waits: while Dlg_GetMessage / Dlg_WaitMessage have nothing to do they call
// wait(timeout_ms, -1 = no limit), which handles the toolkit's events and returns after one
// batch of them or once wake() was called (from any thread, possibly under the layer's lock:
// it must only signal). Both null: the waits block on the layer's own queue again.
typedef void (*DlgPumpWaitFn)(int timeout_ms);
typedef void (*DlgPumpWakeFn)(void);
void Dlg_SetEventPump(DlgPumpWaitFn wait, DlgPumpWakeFn wake);

// ---- Folder browser ---------------------------------------------------------------------------
// Asks the user for a folder (Shift-JIS result into out). Without a browser installed by a
// front end nobody can pick one, and it returns 0.
typedef int (*DlgBrowseFn)(DlgHandle owner, const char *title, char *out, size_t cap);
void Dlg_SetBrowser(DlgBrowseFn fn);
int Dlg_BrowseFolder(DlgHandle owner, const char *title, char *out, size_t cap);

// ---- Terminal ---------------------------------------------------------------------------------
// For command-line front ends: the width in columns of the terminal on descriptor fd (1 =
// standard output, 0 = standard input), 80 when it is a terminal of unknown width, and 0 when
// it is no terminal.
int Dlg_TerminalColumns(int fd);

// ---- Output folder lock -----------------------------------------------------------------------
// One converter at a time writes into a folder: a run holds its output folder's lock from the
// start button to its end. A lock held elsewhere (another converter, in any process) is not
// waited for. Returns a lock handle, 0 when the folder is locked already or cannot be opened.
typedef int DlgFolderLock;
DlgFolderLock Dlg_LockFolder(const char *sjis_folder);
// Why a lock was not given.
enum {
  DLG_LOCK_IN_USE = 1,  // another converter holds it
  DLG_LOCK_DENIED = 2,  // the folder may not be read (its permissions refuse this user)
  DLG_LOCK_FAILED = 3,  // the folder cannot be opened for another reason (gone, not a folder)
};
// Dlg_LockFolder, telling in *cause (may be null) why the lock was not given.
DlgFolderLock Dlg_LockFolderWhy(const char *sjis_folder, int *cause);
void Dlg_UnlockFolder(DlgFolderLock lock);  // 0 is ignored
