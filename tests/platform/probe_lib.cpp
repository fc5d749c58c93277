// Loaded by the platform tests through the library loader. Each copy answers with its own
// number, so a test can tell which folder a library was found in.
#ifndef PROBE_ANSWER
#define PROBE_ANSWER 42
#endif
extern "C" int probe_answer(void) { return PROBE_ANSWER; }
