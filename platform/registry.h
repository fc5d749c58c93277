// Registry stand-in for the converter: a small text file of keys and string values in place of
// the keys the converter reads. The file is UTF-8:
//
//   # a comment
//   [HKEY_CURRENT_USER\Software\Vendor\Product]
//   InstallDir=/home/me/games
//
// Key and value names compare without regard to ASCII case, as the registry does; a value is
// everything after the first '=' up to the end of its line. Values come back as Shift-JIS.
// The file is the one set by Reg_SetFile, else the one named by the environment variable
// TOVAN_REGISTRY, else ~/.config/tovan/registry. A missing file holds no keys.
#pragma once
#include <cstddef>
#include <cstdint>

enum { REG_CURRENT_USER = 1, REG_LOCAL_MACHINE = 2 };

typedef uint32_t RegKey;  // 0 = none

// Host (UTF-8) path of the file to read from now on; null returns to the environment/default.
void Reg_SetFile(const char *host_path);
// The host path of the file in use (empty when no home folder is known).
const char *Reg_File(void);
// Opens an existing key (subkey in Shift-JIS) for reading; 1 with *out set when it exists.
int Reg_OpenKey(int root, const char *subkey, RegKey *out);
// Reads a string value (name in Shift-JIS) into out; 1 when the value exists and fits into cap
// bytes with its terminator; 0 leaves out empty.
int Reg_QueryString(RegKey key, const char *name, char *out, size_t cap);
void Reg_CloseKey(RegKey key);
