// Windows and the message queue. A handful of windows at most (the player has one), one queue
// for the whole process, a ring of fixed size: a backend that floods it loses the newest
// messages rather than growing without bound. Everything here runs on the main thread.
#include <cstring>

#include "platform/video.h"
#include "platform/window.h"

// Keeps window classes, windows and messages in fixed arrays that share one foreground handle. A
// class must be registered before a window can be created from it, and the window copies the
// class's procedure. Messages reach that procedure either directly through Wnd_Send, or by waiting
// in the ring from Wnd_Post until a loop peeks, takes and dispatches them, which ends in Wnd_Send
// too.
enum { WND_MAX_CLASSES = 4, WND_MAX_WINDOWS = 4, WND_QUEUE_SIZE = 256, WND_NAME_SIZE = 64 };

struct WndClassRec {
  char name[WND_NAME_SIZE];
  WndProc proc;
};

struct WndRec {
  int used;
  char class_name[WND_NAME_SIZE];
  char title[WND_NAME_SIZE];
  WndProc proc;
  int visible;
};

// Process lifetime: cleared by Wnd_Reset.
static WndClassRec s_classes[WND_MAX_CLASSES];
static WndRec s_windows[WND_MAX_WINDOWS];  // handle = index + 1
static WndMsg s_queue[WND_QUEUE_SIZE];
static int s_head, s_count;
static WndHandle s_foreground;

// dst must hold WND_NAME_SIZE bytes. A null src becomes an empty string and a longer one is cut to
// 63 bytes, so stored names can go straight to strcmp.
static void CopyName(char *dst, const char *src) {
  size_t n = src ? strlen(src) : 0;
  if (n >= WND_NAME_SIZE) n = WND_NAME_SIZE - 1;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

static WndRec *Lookup(WndHandle w) {
  if (w == 0 || w > WND_MAX_WINDOWS) return nullptr;
  WndRec *r = &s_windows[w - 1];
  return r->used ? r : nullptr;
}

// The 16-bit casts keep a negative x from spilling into y's half: (-1, 2) packs to 0x0002FFFF, and
// the int16_t casts in the readers give -1 and 2 back.
intptr_t Wnd_MakePoint(int x, int y) {
  return (intptr_t)(int32_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
}
int Wnd_PointX(intptr_t lparam) { return (int16_t)(lparam & 0xFFFF); }
int Wnd_PointY(intptr_t lparam) { return (int16_t)((lparam >> 16) & 0xFFFF); }

int Wnd_RegisterClass(const char *class_name, WndProc proc) {
  if (!class_name || !*class_name || !proc) return 0;
  for (int i = 0; i < WND_MAX_CLASSES; i++)
    if (s_classes[i].proc && strcmp(s_classes[i].name, class_name) == 0) return 0;
  for (int i = 0; i < WND_MAX_CLASSES; i++) {
    if (!s_classes[i].proc) {
      CopyName(s_classes[i].name, class_name);
      s_classes[i].proc = proc;
      return 1;
    }
  }
  return 0;
}

WndHandle Wnd_Create(const char *class_name, const char *title) {
  WndProc proc = nullptr;
  for (int i = 0; i < WND_MAX_CLASSES; i++)
    if (s_classes[i].proc && class_name && strcmp(s_classes[i].name, class_name) == 0)
      proc = s_classes[i].proc;
  if (!proc) return 0;
  for (int i = 0; i < WND_MAX_WINDOWS; i++) {
    WndRec *r = &s_windows[i];
    if (r->used) continue;
    memset(r, 0, sizeof *r);
    // The record must be complete before WND_CREATE goes out: Wnd_Send finds the procedure through
    // Lookup, which rejects an unused slot.
    r->used = 1;
    CopyName(r->class_name, class_name);
    CopyName(r->title, title);
    r->proc = proc;
    WndHandle w = (WndHandle)(i + 1);
    s_foreground = w;
    Wnd_Send(w, WND_CREATE, 0, 0);
    return w;
  }
  return 0;
}

void Wnd_Destroy(WndHandle window) {
  WndRec *r = Lookup(window);
  if (!r) return;
  // Sent while the slot is still in use, so the procedure can still reach its window. Messages
  // already queued for it stay in the ring.
  Wnd_Send(window, WND_DESTROY, 0, 0);
  r->used = 0;
  if (s_foreground == window) s_foreground = 0;
}

WndHandle Wnd_Find(const char *class_name, const char *title) {
  for (int i = 0; i < WND_MAX_WINDOWS; i++) {
    WndRec *r = &s_windows[i];
    if (r->used && strcmp(r->class_name, class_name) == 0 && strcmp(r->title, title) == 0)
      return (WndHandle)(i + 1);
  }
  return 0;
}

void Wnd_Show(WndHandle window, int show_command) {
  WndRec *r = Lookup(window);
  if (!r) return;
  r->visible = show_command != WND_HIDE;
  Video_ShowWindow(r->visible);
}

int Wnd_IsVisible(WndHandle window) {
  WndRec *r = Lookup(window);
  return r ? r->visible : 0;
}

void Wnd_Update(WndHandle window) { Wnd_Send(window, WND_PAINT, 0, 0); }

WndHandle Wnd_Foreground(void) { return s_foreground; }
void Wnd_SetForeground(WndHandle window) { s_foreground = Lookup(window) ? window : 0; }

int Wnd_PeekMessage(WndMsg *out) {
  // Pumping first lets messages posted by the backend count in this same call. Wnd_TakeMessage
  // does not pump.
  Video_Pump();
  if (s_count == 0) return 0;
  if (out) *out = s_queue[s_head];
  return 1;
}

int Wnd_TakeMessage(WndMsg *out) {
  if (s_count == 0) return 0;
  if (out) *out = s_queue[s_head];
  s_head = (s_head + 1) % WND_QUEUE_SIZE;
  s_count--;
  return 1;
}

intptr_t Wnd_Dispatch(const WndMsg *m) {
  return Wnd_Send(m->window, m->message, m->wparam, m->lparam);
}

intptr_t Wnd_Send(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  WndRec *r = Lookup(window);
  if (!r || !r->proc) return 0;
  return r->proc(window, message, wparam, lparam);
}

int Wnd_Post(WndHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (s_count == WND_QUEUE_SIZE) return 0;
  // The free slot follows the newest message and wraps: head 250 with 10 queued gives 260 % 256 =
  // 4.
  WndMsg *m = &s_queue[(s_head + s_count) % WND_QUEUE_SIZE];
  m->window = window;
  m->message = message;
  m->wparam = wparam;
  m->lparam = lparam;
  s_count++;
  return 1;
}

// Window 0 has no procedure, so dispatching this message does nothing; the loop must recognise
// WND_QUIT itself.
void Wnd_PostQuit(int exit_code) { Wnd_Post(0, WND_QUIT, (uintptr_t)(intptr_t)exit_code, 0); }

WndProc Wnd_SetProc(WndHandle window, WndProc proc) {
  WndRec *r = Lookup(window);
  if (!r) return nullptr;
  WndProc old = r->proc;
  r->proc = proc;
  return old;
}

WndProc Wnd_GetProc(WndHandle window) {
  WndRec *r = Lookup(window);
  return r ? r->proc : nullptr;
}

intptr_t Wnd_DefProc(WndHandle window, uint32_t message, uintptr_t, intptr_t) {
  // The window's procedure receives WND_DESTROY inside this call, before WND_CLOSE has returned.
  if (message == WND_CLOSE) Wnd_Destroy(window);
  return 0;
}

int Wnd_QueueLength(void) { return s_count; }

// Windows vanish without a WND_DESTROY, and classes must be registered again before Wnd_Create can
// succeed.
void Wnd_Reset(void) {
  memset(s_classes, 0, sizeof s_classes);
  memset(s_windows, 0, sizeof s_windows);
  s_head = s_count = 0;
  s_foreground = 0;
}
