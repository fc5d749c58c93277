// Scenario assembler and disassembler: readable UTF-8 source to the player's script file and
// back. The syntax is written down in tools/scenario/README.md.
//
// Round trips: disassembling an assembled script gives the canonical source (the disassembler's
// own layout), and assembling that source gives the same bytes again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Assembles source (UTF-8 text) into a script file image. On failure returns 0 and stores a
// message "file:line: what" in *err.
int Scn_Assemble(const char *source, size_t len, const char *file_name, std::vector<uint8_t> *out,
                 std::string *err);
// Disassembles a script file image into source text. On failure (tables outside the file)
// returns 0 and stores "file: what" in *err. Every file the player loads disassembles, and the
// text assembles to the same bytes: a file not in the assembler's layout keeps its header bytes
// and string area as raw directives (.header, .strings) and names its layout (.layout, .align,
// .gap, .tail, .offset, .extra); only one whose areas overlap or share bytes is given whole
// (.image) with its listing in comments.
int Scn_Disassemble(const uint8_t *data, size_t len, const char *file_name, std::string *out,
                    std::string *err);

// 1 when the player loads the file: its tables lie inside it.
int Scn_ScriptFits(const uint8_t *data, size_t len);
// Offset of the first place in the string area area[0..n) where a string equal to
// text[0..len) starts (at 0 or after a zero byte) and ends; -1 when there is none.
int32_t Scn_FindString(const uint8_t *area, size_t n, const char *text, size_t len);

// The shortest argument bytes for a number of a kind (0 immediate, 2 string offset, 4 or 6
// variable). 0 when the number cannot be expressed in that kind (immediates are 24-bit).
int Scn_EncodeNumber(int kind, int32_t value, std::vector<uint8_t> *out);
