// Registry file: the input is written as the key/value file; keys named in it and fixed ones are
// opened and their values read into small and large buffers.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_scratch.h"
#include "platform/registry.h"

enum { FUZZ_MAX_INPUT = 1 << 16 };

static void Query(int root, const char *subkey, const char *value) {
  RegKey key;
  if (!Reg_OpenKey(root, subkey, &key)) return;
  char small[8], big[4096];
  Reg_QueryString(key, value, small, sizeof small);
  Reg_QueryString(key, value, big, sizeof big);
  Reg_QueryString(key, "InstallDir", big, sizeof big);
  Reg_CloseKey(key);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAX_INPUT) return 0;
  Fuzz_WriteFile(Fuzz_ScratchFile("registry"), data, size);
  Reg_SetFile(Fuzz_ScratchFile("registry").c_str());
  // The first bytes of the input as a subkey and a value name (ASCII keeps them Shift-JIS).
  std::string words((const char *)data, size < 48 ? size : 48);
  for (char &c : words)
    if ((unsigned char)c >= 0x80 || c == 0) c = '_';
  std::string subkey = words.substr(0, words.size() / 2), value = words.substr(words.size() / 2);
  Query(REG_CURRENT_USER, "Software\\Vendor\\Product", "InstallDir");
  Query(REG_LOCAL_MACHINE, "Software\\\\Vendor\\Product\\", "Path");
  Query(REG_CURRENT_USER, subkey.c_str(), value.c_str());
  Reg_SetFile(nullptr);
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  static const char file[] =
      "# a comment\n"
      "[HKEY_CURRENT_USER\\Software\\Vendor\\Product]\n"
      "InstallDir = /home/me/games \n"
      "; another\n"
      "[hkey_local_machine\\software\\vendor\\product]\r\n"
      "path=\xE3\x81\x82\xE3\x81\x84\r\n"
      "[broken\n"
      "x=y\n";
  add((const uint8_t *)file, sizeof file - 1);
}
