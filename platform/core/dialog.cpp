// Dialog stand-in: a table of dialogs, each a record of controls by id, one message queue for
// the dialog thread, and a queue of calls that other threads hand to the dialog thread and wait
// for. Only the dialog thread reads or changes a dialog record; the lock guards the queues,
// the class table and the slot bookkeeping, never a dialog procedure or a hook.
#include "platform/dialog.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/plat.h"

// Runs a set of dialogs without a window system, and adds small helpers for threads, a folder
// browser hook, terminal width and folder locks. Most public dialog calls pack their arguments
// into a DlgOp, and Dlg_Do has Dlg_RunOp carry it out on the dialog thread while the caller
// blocks. Posted messages go through a ring instead, which Dlg_NextMessage reads and Dlg_Dispatch
// hands to the dialog's procedure. A class must be registered before Dlg_Create accepts it, and
// the creating thread must then keep fetching messages, because that is also where calls from
// other threads are run.
enum { DLG_MAX = 4, DLG_CLASSES = 8, DLG_CLASS_MAX = 128, DLG_QUEUE = 256 };

// One record serves every kind of control. The programmatic operations don't look at kind, so
// items, a check mark or a range can be set on any control; only the OP_USER_ operations test it.
struct DlgCtl {
  int id;
  int kind;
  int flags;
  int enabled;
  int checked;
  char text[DLG_TEXT_MAX];
  char (*items)[DLG_ITEM_MAX];  // list items (malloc), count used of cap
  int item_count;
  int item_cap;
  // Index into items, or -1 for none. Dlg_AddItemTo shifts it when an item is inserted at or
  // before it, so it stays on the same text.
  int selection;
  int range_hi;
  // Kept within 0..range_hi by both OP_SET_POS and OP_SET_RANGE.
  int pos;
};

struct DlgRec {
  int used;
  uint32_t serial;  // handle = slot + 1 + serial * DLG_MAX, so a stale handle finds nothing
  char cls[DLG_CLASS_MAX];
  char title[DLG_TEXT_MAX];
  DlgProc proc;
  DlgCtl ctl[DLG_CONTROLS_MAX];
  int count;
  int visible;
  DlgChangeHook hook;
  void *hook_user;
};

// A call handed to the dialog thread: fn(ctx) runs there; the caller waits for done.
struct DlgCall {
  void (*fn)(void *ctx);
  void *ctx;
  int done;
  // Tells a call that was carried out from one that Dlg_EndLoop released unrun; done is set in
  // both cases, ran only in the first.
  int ran;
  DlgCall *next;
};

static std::mutex g_mu;
static std::condition_variable g_cv;
static DlgRec g_dialogs[DLG_MAX];
static char g_classes[DLG_CLASSES][DLG_CLASS_MAX];
static std::thread::id g_owner;  // the dialog thread: the creator of the first open dialog
// Set by Dlg_Create and cleared only by Dlg_EndLoop, so destroying the last dialog does not free
// another thread to create one.
static int g_have_owner;
static int g_loop_ended;
static DlgMsg g_queue[DLG_QUEUE];
// The queue is a ring: the oldest message is at g_q_head and the next free place at (g_q_head +
// g_q_count) % DLG_QUEUE.
static int g_q_head, g_q_count;
static DlgCall *g_calls_head, *g_calls_tail;
static DlgPumpWaitFn g_pump_wait;  // a toolkit's event loop lent to the dialog thread's waits
static DlgPumpWakeFn g_pump_wake;

// Wakes whoever waits: threads on the condition variable, the dialog thread in the pump.
// Called with the lock held.
static void Dlg_WakeAll(void) {
  // The dialog thread and all callers waiting for their calls share this one condition variable,
  // so waking a single thread could pick one whose condition is still false.
  g_cv.notify_all();
  // The lock is held and is not recursive, so the wake function must not call back into any
  // function here that takes it.
  if (g_pump_wake) g_pump_wake();
}

// Cuts text that doesn't fit and always terminates the result: "hello" into a buffer of 4 becomes
// "hel". Null text is copied as an empty string.
static void Dlg_Copy(char *out, size_t cap, const char *text) {
  if (!out || cap == 0) return;
  if (!text) text = "";
  size_t n = strlen(text);
  if (n >= cap) n = cap - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// The record of a handle, or null. Dialog thread only (or under the lock).
static DlgRec *Dlg_Rec(DlgHandle h) {
  if (h == 0) return nullptr;
  uint32_t slot = (h - 1) % DLG_MAX;
  DlgRec *r = &g_dialogs[slot];
  // For slot 2 with serial 1 the handle is 2 + 1 + 1 * 4 = 7, and (7 - 1) % 4 leads back to slot
  // 2. Once the slot is reused with serial 2 its handle is 11, so 7 no longer matches.
  if (!r->used || slot + 1 + r->serial * DLG_MAX != h) return nullptr;
  return r;
}

// An id of 0 finds nothing, so controls defined with id 0 can't be addressed. If two controls
// share an id, the first one is found.
static DlgCtl *Dlg_Ctl(DlgRec *r, int id) {
  if (!r) return nullptr;
  for (int i = 0; i < r->count; i++)
    if (r->ctl[i].id == id && id != 0) return &r->ctl[i];
  return nullptr;
}

static int Dlg_OnOwnerThread(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_have_owner && std::this_thread::get_id() == g_owner;
}

// Runs fn(ctx) on the dialog thread: directly when called there, else through the call queue,
// waiting until it ran. 0 when there is no dialog thread or its loop has ended.
static int Dlg_RunOnDialogThread(void (*fn)(void *), void *ctx) {
  std::unique_lock<std::mutex> lock(g_mu);
  if (!g_have_owner) return 0;
  if (std::this_thread::get_id() == g_owner) {
    // fn may call other Dlg_ functions, which take the lock themselves; holding it here would
    // deadlock the dialog thread on its own lock.
    lock.unlock();
    fn(ctx);
    return 1;
  }
  if (g_loop_ended) return 0;
  // The call lives on the waiting thread's stack. That works because this function doesn't return
  // before done is set, and nothing touches the call after that.
  DlgCall call = {fn, ctx, 0, 0, nullptr};
  if (g_calls_tail)
    g_calls_tail->next = &call;
  else
    g_calls_head = &call;
  g_calls_tail = &call;
  Dlg_WakeAll();
  // This blocks until the dialog thread next fetches a message or ends its loop. If the dialog
  // thread is itself waiting for this caller by other means, neither gets on.
  g_cv.wait(lock, [&] { return call.done != 0; });
  return call.ran;
}

static void Dlg_Notify(DlgHandle h, int id) {
  DlgRec *r = Dlg_Rec(h);
  if (r && r->hook) r->hook(h, id, r->hook_user);
}

// ---- Classes and dialogs --------------------------------------------------------------------

int Dlg_RegisterClass(const char *class_name) {
  // A name that is too long is refused rather than cut, since later lookups compare the full name.
  // An empty name is refused because an empty first byte marks a free slot.
  if (!class_name || !*class_name || strlen(class_name) >= DLG_CLASS_MAX) return 0;
  std::lock_guard<std::mutex> lock(g_mu);
  int free_slot = -1;
  for (int i = 0; i < DLG_CLASSES; i++) {
    if (g_classes[i][0] == 0) {
      if (free_slot < 0) free_slot = i;
    } else if (strcmp(g_classes[i], class_name) == 0) {
      return 0;
    }
  }
  if (free_slot < 0) return 0;
  Dlg_Copy(g_classes[free_slot], DLG_CLASS_MAX, class_name);
  return 1;
}

// Dialogs already open hold their own copy of the class name, so they live on and Dlg_FindWindow
// still finds them; only new ones are refused.
void Dlg_UnregisterClass(const char *class_name) {
  if (!class_name) return;
  std::lock_guard<std::mutex> lock(g_mu);
  for (int i = 0; i < DLG_CLASSES; i++)
    if (strcmp(g_classes[i], class_name) == 0) g_classes[i][0] = 0;
}

// May be called from any thread, since it only reads under the lock. With several dialogs of the
// same class, the one in the lowest slot is returned.
DlgHandle Dlg_FindWindow(const char *class_name) {
  if (!class_name) return 0;
  std::lock_guard<std::mutex> lock(g_mu);
  for (uint32_t i = 0; i < DLG_MAX; i++) {
    DlgRec *r = &g_dialogs[i];
    if (r->used && strcmp(r->cls, class_name) == 0) return i + 1 + r->serial * DLG_MAX;
  }
  return 0;
}

static void Dlg_FreeItems(DlgCtl *c) {
  free(c->items);
  c->items = nullptr;
  c->item_count = c->item_cap = 0;
}

// Returns 0 on bad arguments, an unregistered class, a full table or a call from a thread other
// than the current owner. The title starts empty, to be set by Dlg_SetTitle.
DlgHandle Dlg_Create(const char *class_name, const DlgTemplate *t, DlgProc proc) {
  if (!class_name || !t || !proc || t->count < 0 || t->count > DLG_CONTROLS_MAX) return 0;
  DlgHandle h = 0;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_have_owner && std::this_thread::get_id() != g_owner) return 0;  // one dialog thread
    int known = 0;
    for (int i = 0; i < DLG_CLASSES; i++)
      if (g_classes[i][0] && strcmp(g_classes[i], class_name) == 0) known = 1;
    if (!known) return 0;
    uint32_t slot = 0;
    while (slot < DLG_MAX && g_dialogs[slot].used) slot++;
    if (slot == DLG_MAX) return 0;
    DlgRec *r = &g_dialogs[slot];
    // The serial has to be saved across the memset; starting it again from zero would make old
    // handles to this slot valid once more.
    uint32_t serial = r->serial + 1;
    memset(r, 0, sizeof *r);
    r->serial = serial;
    r->used = 1;
    Dlg_Copy(r->cls, sizeof r->cls, class_name);
    r->proc = proc;
    r->count = t->count;
    for (int i = 0; i < t->count; i++) {
      const DlgControlDef *d = &t->controls[i];
      DlgCtl *c = &r->ctl[i];
      c->id = d->id;
      c->kind = d->kind;
      c->flags = d->flags;
      c->enabled = 1;
      c->selection = -1;
      c->range_hi = 100;
      Dlg_Copy(c->text, sizeof c->text, d->text);
    }
    g_owner = std::this_thread::get_id();
    g_have_owner = 1;
    g_loop_ended = 0;
    h = slot + 1 + serial * DLG_MAX;
  }
  // Runs after the lock is released so that the procedure can use the Dlg_ functions on its new
  // dialog. The controls are already filled in by then, but no change hook is set yet.
  proc(h, DLG_WM_INITDIALOG, 0, 0);
  return h;
}

void Dlg_Destroy(DlgHandle dialog) {
  // The dialog thread destroys its dialogs; once its loop has ended anyone may clear them up.
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_have_owner && std::this_thread::get_id() != g_owner) return;
  }
  DlgRec *r = Dlg_Rec(dialog);
  if (!r) return;
  // The procedure and the hook run while the record is still in use, so both can read the controls
  // for the last time.
  r->proc(dialog, DLG_WM_DESTROY, 0, 0);
  Dlg_Notify(dialog, DLG_CHANGE_DESTROYED);  // a window showing it goes away now
  // Either callback may have destroyed the dialog itself, so the handle is looked up again before
  // anything is freed.
  r = Dlg_Rec(dialog);
  if (!r) return;
  std::lock_guard<std::mutex> lock(g_mu);
  for (int i = 0; i < r->count; i++) Dlg_FreeItems(&r->ctl[i]);
  r->used = 0;
  // Drop the messages still queued for it, keeping the order of the others.
  int kept = 0;
  for (int i = 0; i < g_q_count; i++) {
    DlgMsg m = g_queue[(g_q_head + i) % DLG_QUEUE];
    if (m.dialog == dialog && m.message != DLG_WM_QUIT) continue;
    // kept never exceeds i, so this writes only to places already read. With messages for A, B, A
    // and A destroyed, B moves to the head and the count becomes 1.
    g_queue[(g_q_head + kept) % DLG_QUEUE] = m;
    kept++;
  }
  g_q_count = kept;
}

int Dlg_IsWindow(DlgHandle dialog) {
  std::lock_guard<std::mutex> lock(g_mu);
  return Dlg_Rec(dialog) != nullptr;
}

// ---- Messages -------------------------------------------------------------------------------

// Handles queued calls and takes the next posted message; waits until the deadline (or for
// ever without one). 1 message, 0 time out, -1 quit.
static int Dlg_NextMessage(DlgMsg *out, const std::chrono::steady_clock::time_point *deadline) {
  std::unique_lock<std::mutex> lock(g_mu);
  for (;;) {
    // Calls come before posted messages, as another thread is blocked on each of them. One pass
    // takes one call, then the queues are looked at afresh.
    if (g_calls_head) {
      DlgCall *c = g_calls_head;
      // The call is unlinked before the lock is dropped, so a message loop run inside fn takes the
      // next call and not this one again, and Dlg_EndLoop can't release it while it runs.
      g_calls_head = c->next;
      if (!g_calls_head) g_calls_tail = nullptr;
      lock.unlock();
      c->fn(c->ctx);
      lock.lock();
      c->ran = 1;
      // Done under the lock, so the waiting thread can't return and give up the stack memory of c
      // until this thread lets go of the lock.
      c->done = 1;
      Dlg_WakeAll();
      continue;
    }
    if (g_q_count > 0) {
      DlgMsg m = g_queue[g_q_head];
      g_q_head = (g_q_head + 1) % DLG_QUEUE;
      g_q_count--;
      if (out) *out = m;
      return m.message == DLG_WM_QUIT ? -1 : 1;
    }
    if (g_pump_wait) {
      // The toolkit's loop waits for us; it returns after its own events or a wake-up.
      int ms = -1;
      if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        // Reached only when both queues are empty, so a time-out of 0 still picks up work that is
        // already there. The remainder is cut to whole milliseconds, so less than 1 ms left counts
        // as expired.
        if (left.count() <= 0) return 0;
        ms = left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left.count();
      }
      // Copied while locked, because Dlg_SetEventPump may change the pointer once the lock is
      // released. A wake-up arriving between the unlock and the wait must make the pump return, or
      // the new work stays unnoticed until its next event.
      DlgPumpWaitFn wait = g_pump_wait;
      lock.unlock();
      wait(ms);
      lock.lock();
      continue;
    }
    if (!deadline) {
      g_cv.wait(lock);
    } else if (g_cv.wait_until(lock, *deadline) == std::cv_status::timeout && !g_calls_head &&
               g_q_count == 0) {
      return 0;
    }
  }
}

void Dlg_SetEventPump(DlgPumpWaitFn wait, DlgPumpWakeFn wake) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_pump_wait = wait;
  g_pump_wake = wake;
  // Gets a dialog thread sleeping on the condition variable to go round its loop and wait in the
  // new pump.
  g_cv.notify_all();
}

int Dlg_Invoke(void (*fn)(void *ctx), void *ctx) {
  if (!fn) return 0;
  return Dlg_RunOnDialogThread(fn, ctx);
}

// Waits without limit and returns 0 on quit, so it can be the condition of a while loop; the exit
// code is then in out->wparam.
int Dlg_GetMessage(DlgMsg *out) { return Dlg_NextMessage(out, nullptr) == 1; }

int Dlg_WaitMessage(DlgMsg *out, uint32_t timeout_ms) {
  // Measured on the steady clock, so these waits take real time even while the platform's virtual
  // clock is on.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  return Dlg_NextMessage(out, &deadline);
}

// Does nothing outside the dialog thread. A message whose dialog has been destroyed since it was
// fetched finds no record and gives 0.
intptr_t Dlg_Dispatch(const DlgMsg *m) {
  if (!m || !Dlg_OnOwnerThread()) return 0;
  DlgRec *r = Dlg_Rec(m->dialog);
  if (!r) return 0;
  return r->proc(m->dialog, m->message, m->wparam, m->lparam);
}

static int Dlg_Enqueue(DlgHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard<std::mutex> lock(g_mu);
  // A full ring refuses the new message and leaves the queued ones alone.
  if (g_q_count == DLG_QUEUE) return 0;
  g_queue[(g_q_head + g_q_count) % DLG_QUEUE] = DlgMsg{dialog, message, wparam, lparam};
  g_q_count++;
  Dlg_WakeAll();
  return 1;
}

int Dlg_Post(DlgHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (!Dlg_Rec(dialog)) return 0;
  }
  // The lock was released because Dlg_Enqueue takes it again. If the dialog goes away in between,
  // the message is queued with a stale handle and Dlg_Dispatch drops it.
  return Dlg_Enqueue(dialog, message, wparam, lparam);
}

// Goes straight to Dlg_Enqueue, since Dlg_Post would refuse handle 0.
void Dlg_PostQuit(int exit_code) { Dlg_Enqueue(0, DLG_WM_QUIT, (uintptr_t)exit_code, 0); }

void Dlg_EndLoop(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_loop_ended = 1;
  // Calls already waiting are released unrun.
  while (g_calls_head) {
    DlgCall *c = g_calls_head;
    g_calls_head = c->next;
    // ran stays 0, so the waiting Dlg_Do returns its failure value.
    c->done = 1;
  }
  g_calls_tail = nullptr;
  g_q_count = 0;
  // With no owner, any thread may now destroy the dialogs left over, and the next Dlg_Create makes
  // its caller the dialog thread.
  g_have_owner = 0;
  Dlg_WakeAll();
}

// ---- Operations run on the dialog thread -------------------------------------------------

enum {
  OP_SEND = 1,
  OP_SET_TITLE,
  OP_GET_TITLE,
  OP_SET_TEXT,
  OP_GET_TEXT,
  OP_ENABLE,
  OP_IS_ENABLED,
  OP_SET_CHECKED,
  OP_IS_CHECKED,
  OP_ADD_ITEM,
  OP_ITEM_COUNT,
  OP_GET_ITEM,
  OP_FIND_ITEM,
  OP_SET_SEL,
  OP_GET_SEL,
  OP_SET_RANGE,
  OP_SET_POS,
  OP_GET_PROGRESS,
  OP_SET_HOOK,
  OP_SHOW,
  OP_UPDATE,
  OP_USER_TYPE,
  OP_USER_CLICK,
  OP_USER_SELECT,
};

// Arguments and result of one operation, with each op using only some of the fields. The pointers
// refer to the caller's memory, which stays in place because the caller blocks until the operation
// has run.
struct DlgOp {
  int op;
  DlgHandle dialog;
  int id;
  int a;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  const char *text;
  char *out;
  size_t cap;
  int *p1, *p2;
  DlgChangeHook hook;
  void *user;
  intptr_t result;  // set by the caller to the failure value
};

static int Dlg_AddItemTo(DlgCtl *c, const char *text) {
  if (c->item_count == c->item_cap) {
    // The capacity doubles from 16: 16, 32, 64 and so on. When realloc fails the old list is
    // untouched and the add reports -1.
    int cap = c->item_cap ? c->item_cap * 2 : 16;
    void *p = realloc(c->items, (size_t)cap * DLG_ITEM_MAX);
    if (!p) return -1;
    c->items = (char(*)[DLG_ITEM_MAX])p;
    c->item_cap = cap;
  }
  int at = c->item_count;
  if (c->flags & DLG_SORTED) {
    at = 0;
    while (at < c->item_count && strcmp(c->items[at], text) <= 0) at++;
    memmove(c->items[at + 1], c->items[at], (size_t)(c->item_count - at) * DLG_ITEM_MAX);
  }
  Dlg_Copy(c->items[at], DLG_ITEM_MAX, text);
  c->item_count++;
  // With items a, c and c selected (index 1), inserting b at 1 moves the selection to 2, still on
  // c. An unsorted add goes behind the selection and leaves it alone.
  if (c->selection >= at) c->selection++;
  return at;
}

// Packs the control id into the low 16 bits and the notification code above them: id 5 with code 2
// gives 0x20005.
static intptr_t Dlg_Command(DlgRec *r, DlgHandle h, int id, int code) {
  return r->proc(h, DLG_WM_COMMAND, (uintptr_t)(id & 0xFFFF) | ((uintptr_t)code << 16), 0);
}

// Runs on the dialog thread without the lock. Operations on the whole dialog are handled first, as
// they carry no control id. An early return leaves o->result at the failure value the caller
// chose. The hook gets 0 for a title change, -1 for show or update, and otherwise the control's
// id.
static void Dlg_RunOp(void *ctx) {
  DlgOp *o = (DlgOp *)ctx;
  DlgRec *r = Dlg_Rec(o->dialog);
  if (!r) return;
  DlgCtl *c = Dlg_Ctl(r, o->id);
  int changed = 0;
  switch (o->op) {
    case OP_SEND:
      o->result = r->proc(o->dialog, o->message, o->wparam, o->lparam);
      return;
    case OP_SET_TITLE:
      Dlg_Copy(r->title, sizeof r->title, o->text);
      o->result = 1;
      Dlg_Notify(o->dialog, 0);
      return;
    case OP_GET_TITLE:
      Dlg_Copy(o->out, o->cap, r->title);
      o->result = (intptr_t)strlen(o->out);
      return;
    case OP_SET_HOOK:
      r->hook = o->hook;
      r->hook_user = o->user;
      o->result = 1;
      return;
    case OP_SHOW:
      r->visible = o->a;
      o->result = 1;
      Dlg_Notify(o->dialog, -1);
      return;
    case OP_UPDATE:
      o->result = 1;
      Dlg_Notify(o->dialog, -1);
      return;
    default:
      break;
  }
  if (!c) return;
  switch (o->op) {
    case OP_SET_TEXT:
      Dlg_Copy(c->text, sizeof c->text, o->text);
      o->result = changed = 1;
      break;
    case OP_GET_TEXT:
      if (!o->out || o->cap == 0) return;
      Dlg_Copy(o->out, o->cap, c->text);
      o->result = (intptr_t)strlen(o->out);
      break;
    case OP_ENABLE:
      // Compared before the new state is stored, so enabling an enabled control succeeds without
      // calling the hook.
      changed = c->enabled != (o->a != 0);
      c->enabled = o->a != 0;
      o->result = 1;
      break;
    case OP_IS_ENABLED:
      o->result = c->enabled;
      break;
    case OP_SET_CHECKED:
      c->checked = o->a != 0;
      o->result = changed = 1;
      break;
    case OP_IS_CHECKED:
      o->result = c->checked;
      break;
    case OP_ADD_ITEM:
      o->result = Dlg_AddItemTo(c, o->text ? o->text : "");
      changed = o->result >= 0;
      break;
    case OP_ITEM_COUNT:
      o->result = c->item_count;
      break;
    case OP_GET_ITEM:
      if (o->a < 0 || o->a >= c->item_count || !o->out || o->cap == 0) return;
      Dlg_Copy(o->out, o->cap, c->items[o->a]);
      o->result = (intptr_t)strlen(o->out);
      break;
    case OP_FIND_ITEM: {
      // A null or empty prefix has length 0 and matches the first item; on an empty list the
      // result stays at -1. The comparison is case-sensitive.
      size_t n = strlen(o->text ? o->text : "");
      for (int i = 0; i < c->item_count; i++)
        if (strncmp(c->items[i], o->text ? o->text : "", n) == 0) {
          o->result = i;
          break;
        }
      break;
    }
    case OP_SET_SEL:
      // -1 is accepted and clears the selection. Unlike OP_USER_SELECT, this tells only the hook
      // and sends the procedure no command.
      if (o->a < -1 || o->a >= c->item_count) return;
      c->selection = o->a;
      o->result = changed = 1;
      break;
    case OP_GET_SEL:
      o->result = c->selection;
      break;
    case OP_SET_RANGE:
      // Only the low 16 bits count, so 70000 becomes 4464. A position beyond the new end is pulled
      // back to it.
      c->range_hi = o->a & 0xFFFF;
      if (c->pos > c->range_hi) c->pos = c->range_hi;
      o->result = changed = 1;
      break;
    case OP_SET_POS:
      c->pos = o->a < 0 ? 0 : (o->a > c->range_hi ? c->range_hi : o->a);
      o->result = changed = 1;
      break;
    case OP_GET_PROGRESS:
      if (o->p1) *o->p1 = c->range_hi;
      if (o->p2) *o->p2 = c->pos;
      o->result = 1;
      break;
    case OP_USER_TYPE:
      // The OP_USER_ operations imitate input: they fail on a disabled control or the wrong kind,
      // and they send the procedure a command, which the programmatic setters don't do.
      if (!c->enabled || c->kind != DLG_EDIT) return;
      Dlg_Copy(c->text, sizeof c->text, o->text);
      Dlg_Notify(o->dialog, o->id);
      Dlg_Command(r, o->dialog, o->id, DLG_EN_CHANGE);
      o->result = 1;
      return;
    case OP_USER_CLICK:
      if (!c->enabled || (c->kind != DLG_BUTTON && c->kind != DLG_CHECKBOX)) return;
      if (c->kind == DLG_CHECKBOX) {
        c->checked = !c->checked;
        // The hook is told before the command is sent, so whatever shows the dialog already has
        // the new check mark when the procedure reacts.
        Dlg_Notify(o->dialog, o->id);
      }
      Dlg_Command(r, o->dialog, o->id, DLG_BN_CLICKED);
      o->result = 1;
      return;
    case OP_USER_SELECT:
      if (!c->enabled || c->kind != DLG_LIST || o->a < 0 || o->a >= c->item_count) return;
      c->selection = o->a;
      Dlg_Notify(o->dialog, o->id);
      Dlg_Command(r, o->dialog, o->id, DLG_CBN_SELCHANGE);
      o->result = 1;
      return;
    default:
      return;
  }
  if (changed) Dlg_Notify(o->dialog, o->id);
}

static intptr_t Dlg_Do(DlgOp o, intptr_t failure) {
  // Stored beforehand so that a vanished dialog, an unknown control or a refused argument gives
  // the same value as having no dialog thread.
  o.result = failure;
  if (!Dlg_RunOnDialogThread(Dlg_RunOp, &o)) return failure;
  return o.result;
}

static DlgOp Dlg_MakeOp(int op, DlgHandle dialog, int id) {
  DlgOp o;
  memset(&o, 0, sizeof o);
  o.op = op;
  o.dialog = dialog;
  o.id = id;
  return o;
}

intptr_t Dlg_Send(DlgHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  DlgOp o = Dlg_MakeOp(OP_SEND, dialog, 0);
  o.message = message;
  o.wparam = wparam;
  o.lparam = lparam;
  return Dlg_Do(o, 0);
}

void Dlg_Show(DlgHandle dialog, int show) {
  DlgOp o = Dlg_MakeOp(OP_SHOW, dialog, 0);
  o.a = show;
  Dlg_Do(o, 0);
}

void Dlg_BringToFront(DlgHandle dialog) { Dlg_Show(dialog, 1); }
void Dlg_Update(DlgHandle dialog) { Dlg_Do(Dlg_MakeOp(OP_UPDATE, dialog, 0), 0); }

int Dlg_SetTitle(DlgHandle dialog, const char *text) {
  DlgOp o = Dlg_MakeOp(OP_SET_TITLE, dialog, 0);
  o.text = text;
  return (int)Dlg_Do(o, 0);
}

int Dlg_GetTitle(DlgHandle dialog, char *out, size_t cap) {
  if (!out || cap == 0) return -1;
  // Leaves the caller an empty string when the operation fails.
  out[0] = 0;
  DlgOp o = Dlg_MakeOp(OP_GET_TITLE, dialog, 0);
  o.out = out;
  o.cap = cap;
  return (int)Dlg_Do(o, -1);
}

int Dlg_SetText(DlgHandle dialog, int id, const char *text) {
  DlgOp o = Dlg_MakeOp(OP_SET_TEXT, dialog, id);
  o.text = text;
  return (int)Dlg_Do(o, 0);
}

int Dlg_GetText(DlgHandle dialog, int id, char *out, size_t cap) {
  if (!out || cap == 0) return -1;
  out[0] = 0;
  DlgOp o = Dlg_MakeOp(OP_GET_TEXT, dialog, id);
  o.out = out;
  o.cap = cap;
  return (int)Dlg_Do(o, -1);
}

int Dlg_Enable(DlgHandle dialog, int id, int enable) {
  DlgOp o = Dlg_MakeOp(OP_ENABLE, dialog, id);
  o.a = enable;
  return (int)Dlg_Do(o, 0);
}

int Dlg_IsEnabled(DlgHandle dialog, int id) {
  return (int)Dlg_Do(Dlg_MakeOp(OP_IS_ENABLED, dialog, id), 0);
}

int Dlg_SetChecked(DlgHandle dialog, int id, int checked) {
  DlgOp o = Dlg_MakeOp(OP_SET_CHECKED, dialog, id);
  o.a = checked;
  return (int)Dlg_Do(o, 0);
}

int Dlg_IsChecked(DlgHandle dialog, int id) {
  return (int)Dlg_Do(Dlg_MakeOp(OP_IS_CHECKED, dialog, id), 0);
}

int Dlg_AddItem(DlgHandle dialog, int id, const char *text) {
  DlgOp o = Dlg_MakeOp(OP_ADD_ITEM, dialog, id);
  o.text = text;
  return (int)Dlg_Do(o, -1);
}

int Dlg_ItemCount(DlgHandle dialog, int id) {
  return (int)Dlg_Do(Dlg_MakeOp(OP_ITEM_COUNT, dialog, id), 0);
}

int Dlg_GetItemText(DlgHandle dialog, int id, int index, char *out, size_t cap) {
  if (!out || cap == 0) return -1;
  out[0] = 0;
  DlgOp o = Dlg_MakeOp(OP_GET_ITEM, dialog, id);
  o.a = index;
  o.out = out;
  o.cap = cap;
  return (int)Dlg_Do(o, -1);
}

int Dlg_FindItem(DlgHandle dialog, int id, const char *prefix) {
  DlgOp o = Dlg_MakeOp(OP_FIND_ITEM, dialog, id);
  o.text = prefix;
  return (int)Dlg_Do(o, -1);
}

int Dlg_SetSelection(DlgHandle dialog, int id, int index) {
  DlgOp o = Dlg_MakeOp(OP_SET_SEL, dialog, id);
  o.a = index;
  return (int)Dlg_Do(o, 0);
}

int Dlg_GetSelection(DlgHandle dialog, int id) {
  return (int)Dlg_Do(Dlg_MakeOp(OP_GET_SEL, dialog, id), -1);
}

int Dlg_SetProgressRange(DlgHandle dialog, int id, int hi) {
  DlgOp o = Dlg_MakeOp(OP_SET_RANGE, dialog, id);
  o.a = hi;
  return (int)Dlg_Do(o, 0);
}

int Dlg_SetProgressPos(DlgHandle dialog, int id, int pos) {
  DlgOp o = Dlg_MakeOp(OP_SET_POS, dialog, id);
  o.a = pos;
  return (int)Dlg_Do(o, 0);
}

int Dlg_GetProgress(DlgHandle dialog, int id, int *hi, int *pos) {
  DlgOp o = Dlg_MakeOp(OP_GET_PROGRESS, dialog, id);
  o.p1 = hi;
  o.p2 = pos;
  return (int)Dlg_Do(o, 0);
}

void Dlg_SetChangeHook(DlgHandle dialog, DlgChangeHook hook, void *user) {
  DlgOp o = Dlg_MakeOp(OP_SET_HOOK, dialog, 0);
  o.hook = hook;
  o.user = user;
  Dlg_Do(o, 0);
}

int Dlg_UserType(DlgHandle dialog, int id, const char *text) {
  DlgOp o = Dlg_MakeOp(OP_USER_TYPE, dialog, id);
  o.text = text;
  return (int)Dlg_Do(o, 0);
}

int Dlg_UserClick(DlgHandle dialog, int id) {
  return (int)Dlg_Do(Dlg_MakeOp(OP_USER_CLICK, dialog, id), 0);
}

int Dlg_UserSelect(DlgHandle dialog, int id, int index) {
  DlgOp o = Dlg_MakeOp(OP_USER_SELECT, dialog, id);
  o.a = index;
  return (int)Dlg_Do(o, 0);
}

// Only posts the request; whether the dialog closes is up to its procedure once the message is
// dispatched.
int Dlg_UserClose(DlgHandle dialog) { return Dlg_Post(dialog, DLG_WM_CLOSE, 0, 0); }

// ---- Threads ----------------------------------------------------------------------------------

// Shared by the handle and the thread; whichever lets go last frees it.
struct DlgThreadRec {
  void (*fn)(void *);
  void *arg;
  std::atomic<int> refs;
  std::atomic<int> running;
  std::atomic<long> tid;
};

static void Dlg_Release(DlgThreadRec *t) {
  if (t->refs.fetch_sub(1) == 1) {
    // The record was built with placement new in malloc memory, so it is destroyed and freed in
    // two steps; delete would not match.
    t->~DlgThreadRec();
    free(t);
  }
}

static void *Dlg_ThreadMain(void *p) {
  DlgThreadRec *t = (DlgThreadRec *)p;
  t->tid.store((long)syscall(SYS_gettid));
  t->fn(t->arg);
  // Cleared before the reference is dropped, because the record may be gone right after
  // Dlg_Release.
  t->running.store(0);
  Dlg_Release(t);
  return nullptr;
}

DlgThread Dlg_CreateThread(void (*fn)(void *arg), void *arg) {
  if (!fn) return nullptr;
  void *mem = malloc(sizeof(DlgThreadRec));
  if (!mem) return nullptr;
  DlgThreadRec *t = new (mem) DlgThreadRec;
  t->fn = fn;
  t->arg = arg;
  // One reference for the returned handle and one for the thread. Both must be counted before the
  // thread starts, as it may finish before pthread_create returns.
  t->refs.store(2);
  t->running.store(1);
  t->tid.store(0);
  pthread_t th;
  if (pthread_create(&th, nullptr, Dlg_ThreadMain, t) != 0) {
    // No thread exists to drop the second reference, so the record is freed directly.
    t->~DlgThreadRec();
    free(t);
    return nullptr;
  }
  pthread_detach(th);
  return t;
}

int Dlg_RaiseThreadPriority(DlgThread t) {
  if (!t) return 0;
  // The thread names itself as soon as it runs; a thread that already ended needs nothing.
  while (t->tid.load() == 0 && t->running.load()) sched_yield();
  long tid = t->tid.load();
  if (tid == 0) return 0;
  // getpriority can return -1 as a real nice value, so only errno tells that apart from an error.
  errno = 0;
  int nice_now = getpriority(PRIO_PROCESS, (id_t)tid);
  if (nice_now == -1 && errno != 0) return 0;
  // A lower nice value means a higher priority. Linux applies it to the single thread named by
  // tid, and refuses it to a process without the needed rights, which gives 0 here.
  return setpriority(PRIO_PROCESS, (id_t)tid, nice_now - 1) == 0;
}

void Dlg_CloseThread(DlgThread t) {
  if (t) Dlg_Release(t);
}

int Dlg_ThreadRunning(DlgThread t) { return t && t->running.load(); }

// ---- Folder browser ---------------------------------------------------------------------------

static std::atomic<DlgBrowseFn> g_browser{nullptr};

void Dlg_SetBrowser(DlgBrowseFn fn) { g_browser.store(fn); }

int Dlg_BrowseFolder(DlgHandle owner, const char *title, char *out, size_t cap) {
  DlgBrowseFn fn = g_browser.load();
  if (!fn || !out || cap == 0) return 0;
  return fn(owner, title, out, cap);
}

// ---- Terminal ---------------------------------------------------------------------------------

int Dlg_TerminalColumns(int fd) {
  if (!isatty(fd)) return 0;
  struct winsize ws;
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// ---- Output folder lock -----------------------------------------------------------------------

// An flock on the folder itself: nothing is written into it, and the lock goes with the
// process if it ends. Handles are descriptors + 1, so 0 stays "none".
DlgFolderLock Dlg_LockFolderWhy(const char *sjis_folder, int *cause) {
  int why = DLG_LOCK_FAILED;
  if (cause) *cause = 0;
  char host[4096];
  int fd = -1;
  if (sjis_folder && Plat_HostPath(sjis_folder, host, sizeof host)) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise hold
    // the lock after this process has ended.
    fd = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) why = DLG_LOCK_DENIED;
  }
  // LOCK_NB makes a taken lock fail at once instead of waiting. Each call opens the folder anew,
  // so a second lock from this same process is refused as well.
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) return fd + 1;
  if (fd >= 0) {
    // errno is read before close, which could overwrite it.
    why = errno == EWOULDBLOCK ? DLG_LOCK_IN_USE : DLG_LOCK_FAILED;
    close(fd);
  }
  if (cause) *cause = why;
  return 0;
}

DlgFolderLock Dlg_LockFolder(const char *sjis_folder) {
  return Dlg_LockFolderWhy(sjis_folder, nullptr);
}

void Dlg_UnlockFolder(DlgFolderLock lock) {
  if (lock <= 0) return;
  flock(lock - 1, LOCK_UN);
  close(lock - 1);
}
