// The leak checker of a sanitizer build and the system's own libraries. Video and sound
// drivers (the display server's client libraries, GL drivers, the sound server's client, the
// message bus) keep allocations for the life of the process, some in modules unloaded before
// the check, which no suppression can name. Calls into them are made between
// Plat_ForeignBegin and Plat_ForeignEnd, whose allocations (on the calling thread) the checker
// does not count; everything of our own stays checked. Without a sanitizer both do nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
static inline void Plat_ForeignBegin(void) { __lsan_disable(); }
static inline void Plat_ForeignEnd(void) { __lsan_enable(); }
#else
static inline void Plat_ForeignBegin(void) {}
static inline void Plat_ForeignEnd(void) {}
#endif
