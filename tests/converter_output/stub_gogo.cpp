// Stand-in encoder libraries for the binding tests: every entry point answers "done" at once.
// Built as variants: complete; without MPGE_processTrack; reporting version 0 (neither of
// these two may be taken by the converter); and one that refuses every configuration.
#include <cstdint>
#include <cstring>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

STUB_EXPORT uint32_t MPGE_initializeWork(void) { return 0; }
STUB_EXPORT uint32_t MPGE_setConfigure(uint32_t, uint32_t, const void *) { return 0; }
STUB_EXPORT uint32_t MPGE_getConfigure(uint32_t, uint32_t *) { return 0; }
STUB_EXPORT uint32_t MPGE_detectConfigure(void) {
#ifdef STUB_REFUSES
  return 4;
#else
  return 0;
#endif
}
STUB_EXPORT uint32_t MPGE_processFrame(void) { return 1; }
STUB_EXPORT uint32_t MPGE_closeCoder(void) { return 0; }
STUB_EXPORT uint32_t MPGE_endCoder(void) { return 0; }
STUB_EXPORT uint32_t MPGE_getUnitStates(uint32_t *) { return 0; }
#ifndef STUB_WITHOUT_PROCESS_TRACK
STUB_EXPORT uint32_t MPGE_processTrack(void) { return 0; }
#endif
STUB_EXPORT uint32_t MPGE_getVersion(uint32_t *code, char *text) {
#ifdef STUB_VERSION_ZERO
  *code = 0;
#else
  *code = 7;
#endif
  strcpy(text, "stub");
  return 0;
}
