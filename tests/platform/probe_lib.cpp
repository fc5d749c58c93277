// Loaded by the platform tests through the library loader.
extern "C" int probe_answer(void) { return 42; }
