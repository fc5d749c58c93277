// Window and message stand-in: one process-wide message queue, windows that are records with a
// class name, a title and a window procedure, and the few calls the player's shell and menus
// make on them. Message numbers and the packing of pointer positions follow the handheld's
// window system, so the values the player compares (close = 16) mean what they always meant.
//
// A display backend (platform/video.h) feeds the queue: every peek first lets the backend turn
// host events into posted messages.
#pragma once
#include <cstdint>

typedef uint32_t WndHandle;  // 0 = no window

enum {
  WND_CREATE = 0x0001,
  WND_DESTROY = 0x0002,
  WND_SETFOCUS = 0x0007,
  WND_KILLFOCUS = 0x0008,
  WND_PAINT = 0x000F,
  WND_CLOSE = 0x0010,
  WND_QUIT = 0x0012,
  WND_KEYDOWN = 0x0100,  // wparam = key code; lparam = WND_KEY_REPEATED for a held key's
                         // repeat (only menus and lists act on those), else 0
  WND_KEYUP = 0x0101,
  WND_COMMAND = 0x0111,
  WND_PENMOVE = 0x0200,  // lparam = position in portrait frame-buffer coordinates
  WND_LBUTTONDOWN = 0x0201,
  WND_LBUTTONUP = 0x0202,
  WND_LBUTTONDBLCLK = 0x0203,
  WND_RBUTTONDOWN = 0x0204,
  WND_RBUTTONUP = 0x0205,
  WND_RBUTTONDBLCLK = 0x0206,
  // Messages of the desktop port beyond the handheld's.
  WND_MOUSEWHEEL = 0x020A,  // wparam = notches (signed; > 0 turned away from the user, "up");
                            // lparam = pointer position in portrait frame-buffer coordinates
  WND_MOUSEHOVER = 0x02A1,  // the pointer moved with no button held; lparam as for a pen move
  WND_NOTIFY = 0x0400,      // the window did something by itself; wparam = WND_NOTIFY_ kind
};

enum { WND_KEY_REPEATED = 1 };

// What WND_NOTIFY tells.
enum {
  WND_NOTIFY_SCREENSHOT_SAVED = 1,   // a screenshot was written
  WND_NOTIFY_SCREENSHOT_FAILED = 2,  // a screenshot could not be written
};

// Key codes of the desktop port's own keys, sent in WND_KEYDOWN / WND_KEYUP like the handheld's
// keys (whose codes are all below 0x100, so the two never meet).
enum {
  WND_KEY_PORT_FIRST = 0x1000,
  WND_KEY_BACKLOG = 0x1001,    // open the history of pages
  WND_KEY_QUICKSAVE = 0x1002,  // save to the quick slot
  WND_KEY_QUICKLOAD = 0x1003,  // load the quick slot
  WND_KEY_AUTO = 0x1004,       // automatic page turning on / off
  WND_KEY_SKIP = 0x1005,       // skips while held: down starts the skip, up ends it
  WND_KEY_COPY = 0x1006,       // copy the text of the page to the clipboard
  WND_KEY_AUTO_FASTER = 0x1007,  // auto mode's pause shorter
  WND_KEY_AUTO_SLOWER = 0x1008,  // and longer
  WND_KEY_PAGEDOWN = 0x1009,   // turns a waiting page; in the history, the next pages
  WND_KEY_OTHER = 0x10FF,      // any key without a meaning of its own (it still stops a skip)
};

enum { WND_HIDE = 0, WND_SHOW = 5 };  // show commands

// wparam of a WND_CLOSE that closes without asking (the question was answered already, or the
// run itself ends); 0 is the user's close button.
enum { WND_CLOSE_NOW = 1 };

struct WndMsg {
  WndHandle window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};

typedef intptr_t (*WndProc)(WndHandle window, uint32_t message, uintptr_t wparam,
                            intptr_t lparam);

// Pointer positions: x in the low 16 bits, y in the next 16, both signed.
intptr_t Wnd_MakePoint(int x, int y);
int Wnd_PointX(intptr_t lparam);
int Wnd_PointY(intptr_t lparam);

// 1 on success; a class name registered twice fails.
int Wnd_RegisterClass(const char *class_name, WndProc proc);
// Creates a window of a registered class and sends it WND_CREATE before returning. The new
// window becomes the foreground window. 0 on failure.
WndHandle Wnd_Create(const char *class_name, const char *title);
// Sends WND_DESTROY and forgets the window (messages still queued for it are dropped).
void Wnd_Destroy(WndHandle window);
// The top-level window with this class and title, or 0.
WndHandle Wnd_Find(const char *class_name, const char *title);
void Wnd_Show(WndHandle window, int show_command);
int Wnd_IsVisible(WndHandle window);
void Wnd_Update(WndHandle window);  // sends WND_PAINT

WndHandle Wnd_Foreground(void);
// Backends call this when the host gives or takes the focus (0 = another program's window).
void Wnd_SetForeground(WndHandle window);

// Lets the backend pump host events, then reports the first queued message without removing
// it. 1 when a message is waiting.
int Wnd_PeekMessage(WndMsg *out);
// Removes the first queued message into out; 0 when the queue was empty.
int Wnd_TakeMessage(WndMsg *out);
intptr_t Wnd_Dispatch(const WndMsg *m);
intptr_t Wnd_Send(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// 1 when queued; 0 when the queue is full (the message is dropped).
int Wnd_Post(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void Wnd_PostQuit(int exit_code);  // queues WND_QUIT with wparam = exit code
// Installs a new window procedure and returns the previous one (the menu takes over the
// window's handling this way and gives it back later).
WndProc Wnd_SetProc(WndHandle window, WndProc proc);
WndProc Wnd_GetProc(WndHandle window);
// Default handling: WND_CLOSE destroys the window; everything else returns 0.
intptr_t Wnd_DefProc(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

int Wnd_QueueLength(void);
// Forgets every window, class and queued message (tests, and the end of a run).
void Wnd_Reset(void);

// ---- One copy per game folder --------------------------------------------------------------
// Takes the lock of the game folder (a host path; the folder itself is the lock, whatever path
// or link names it). Returns 1 when this process is the only player of that folder (or the
// folder cannot be locked at all, so nothing can be known), 0 when another copy of the same
// user holds it and has been asked to come to the front, -1 when another copy holds it but
// could not be asked.
int Wnd_ClaimInstance(const char *host_game_dir);
// 1 once for every request of a later copy to come to the front (polled by the backend).
int Wnd_TakeFrontRequest(void);
void Wnd_ReleaseInstance(void);
