// Quitting on a signal. The handler does nothing but store the signal's number (a
// sig_atomic_t), which is async-signal-safe: the main loop sees it within one pass and quits
// the ordinary way, saving on its way out. Nothing of the window system or the sound layer is
// ever called from the handler. A second signal while the first is being handled restores
// the default action and raises it again, so a player that cannot finish still ends.
#include <signal.h>
#include <string.h>

#include "platform/plat.h"

static volatile sig_atomic_t s_quit_signal;

static void Plat_OnQuitSignal(int sig) {
  if (s_quit_signal) {
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  s_quit_signal = sig;
}

void Plat_CatchQuitSignals(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = Plat_OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

int Plat_QuitSignal(void) { return (int)s_quit_signal; }
void Plat_ClearQuitSignal(void) { s_quit_signal = 0; }
