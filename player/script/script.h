// The script file loader and the script machine.
//
// One compiled script ("<NAME>.WBI" in the archive) is in memory at a time. The loader checks
// every offset of the header, the command table and the label table against the buffer when it
// loads, so nothing afterwards can read outside it; the buffer also carries one zero byte past
// its end so that every string offset inside the buffer names a terminated string.
//
// The machine runs the commands of the loaded script until one yields (Scr_Step). Its state is
// the program counter, the registers, the variables and the call stack in the game-state record
// (g_game), plus the global and read flags in the save block.
//
// Command table and how to add commands
// -------------------------------------
// Every opcode's name lives in opnames.cpp (shared with the scenario assembler). Handlers are
// looked up by opcode in one dispatch table. The machine installs its own commands (values,
// arithmetic, comparisons, jumps, calls, returns, flags, the pointer, ticks, the skip lock, the
// end). Another module adds its commands by defining a table of ScrCommand records in its own
// file and calling Scr_AddCommands(table, count) once at start-up (Sys_Init), before the first
// Scr_Step; a later registration of an opcode replaces an earlier one. A handler reads its
// arguments with Scr_ReadArg / Scr_ReadValue / Scr_ReadString and returns 1 to go on with the
// next command in the same step or 0 to end the step (yield). An opcode without a handler
// yields and does nothing.
#pragma once
#include <cstdint>

// ---- Argument kinds (high 4 bits of a tag) -------------------------------------------------
enum {
  SCR_INVALID = -1,
  SCR_DCT = 0,    // immediate number
  SCR_INDEX = 1,  // command index (tag 0x17)
  SCR_STR = 2,    // offset in the string area
  SCR_ACT = 3,    // register 0 or 1
  SCR_VAL = 4,    // script variable
  SCR_IVAL = 6,   // script variable, second form
};

enum {
  SCR_HEADER_SIZE = 60,  // bytes up to and including the command count
  SCR_CMD_SIZE = 16,
  SCR_LABEL_SIZE = 36,
  SCR_LABEL_NAME = 32,
  SCR_NAME_MAX = 31,        // longest script name kept
  SCR_OPCODE_LIMIT = 1040,  // opcodes are below this
};

// Header fields (offsets from the start of the file).
enum {
  SCR_H_CMD_TABLE = 24,
  SCR_H_ARG_END = 28,  // relative to the command table
  SCR_H_STRINGS = 32,
  SCR_H_LABELS = 40,
  SCR_H_LABEL_COUNT = 44,
  SCR_H_CMD_COUNT = 56,
};

// Decodes one argument from bytes[0..len) at *pos: returns its kind (SCR_INVALID for an
// invalid or missing one), stores its number and moves *pos past it. Pure; used by the machine
// and by the disassembler.
int Scr_DecodeArg(const uint8_t *bytes, int len, int *pos, int32_t *number);

// ---- Loader --------------------------------------------------------------------------------
// Loads the script called name (entry "<NAME>.WBI"), then selects the command at the label, or
// at the current program counter when label is null or empty. 1 when a command is selected.
int Scr_Load(const char *name, const char *label);
// 1 when every table of a script file's bytes lies inside them (what Scr_Load checks).
int Scr_FileFits(const uint8_t *buf, uint32_t len);
int Scr_Select(void);  // selects the command at the program counter; 0 when there is none
void Scr_Clear(void);  // frees the script and clears the script state; program counter -1
void Scr_Release(void);
int Scr_IsEyeCatch(void);   // 1 while the loaded script is an eye-catch script
int Scr_IsLoaded(void);
int Scr_CommandCount(void);  // of the loaded script, 0 when none
int Scr_Opcode(void);        // opcode of the selected command, -1 when none
int Scr_ArgCount(void);      // argument count of the selected command (as stored)
// The read flag of the selected command, marked when a message command shows its text and
// tested by the fast-forward setting. Every command of the game has a number of its own:
//   1 + (slots of the scripts before this one in the archive's sorted directory) + index,
// where a script takes (decoded entry length / 16 + 1) slots, more than it has commands. Flag
// 0 is never used (older versions marked every message there, so it is set in their save
// files and means nothing now). Numbers are stable across runs and across conversions of the
// same game data. Only a game whose scripts hold more than 34 MB in all runs out of the
// 2129919 flags; the numbers then wrap around, and two messages that share a flag count as
// read together: skipping may pass the second one early, nothing else is affected.
int32_t Scr_ReadMark(void);

// ---- Arguments of the selected command -----------------------------------------------------
int Scr_ReadArg(int32_t *number);  // kind, and the number; advances the argument position
// The string at offset number of the string area; "" when it lies outside the script.
const char *Scr_String(int32_t number);
// Reads one argument and gives its value (Scr_Value); the kind too when kind is not null.
int32_t Scr_ReadValue(int *kind);
// Reads one argument; 1 and the string when it is a Str, else 0 and "".
int Scr_ReadString(const char **text);
int Scr_ArgPos(void);  // read position within the selected command's argument bytes
int Scr_ArgLen(void);

// ---- Operands ------------------------------------------------------------------------------
int32_t Scr_Value(int kind, int32_t number);
void Scr_Assign(int kind, int32_t number, int32_t value);

// ---- Variables, flags, registers -----------------------------------------------------------
int32_t Var_Get(int32_t n);  // 0 outside 0..2047
void Var_Set(int32_t n, int32_t value);
int Flag_Get(int32_t n);  // global flags 0..2047
void Flag_Set(int32_t n, int on);
enum { READ_FLAG_COUNT = 2129920, FLAG_COUNT = 2048 };
int Read_Get(int32_t n);  // read flags 0..2129919
void Read_Set(int32_t n);

// ---- Machine -------------------------------------------------------------------------------
// Runs commands until one yields (or SCR_STEP_COMMAND_LIMIT commands ran without yielding).
// 1 = keep going, 0 = the scenario is over.
enum { SCR_STEP_COMMAND_LIMIT = 100000 };
int Scr_Step(void);
void Game_Checkpoint(void);  // live record -> checkpoint copy
void Game_Reset(void);       // zeroed record with the default names, then a checkpoint
void Scr_TapJump(void);      // jump to the tap-jump target (input calls it on a tap)

// ---- Command table -------------------------------------------------------------------------
typedef int (*ScrHandler)(void);  // 1 = go on, 0 = end the step
struct ScrCommand {
  int opcode;
  ScrHandler handler;
};
// Installs handlers by opcode (opcodes outside 0..SCR_OPCODE_LIMIT-1 are ignored).
void Scr_AddCommands(const ScrCommand *table, int count);
ScrHandler Scr_Handler(int opcode);  // null when the opcode has none
// The machine's own commands (installed by the machine itself before the first dispatch).
extern const ScrCommand g_scr_machine_commands[];
extern const int g_scr_machine_command_count;
