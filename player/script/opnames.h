// Names of every opcode of the command set, shared by the machine (for diagnostics) and by the
// scenario assembler and disassembler. Several opcodes share one behaviour; each still has a
// name of its own so that a disassembly assembles back to the same bytes.
#pragma once

struct ScrOpName {
  int opcode;
  const char *name;
};
extern const ScrOpName g_scr_op_names[];
extern const int g_scr_op_name_count;

const char *Scr_OpName(int opcode);   // null for an opcode outside the command set
int Scr_OpByName(const char *name);   // -1 when no opcode has that name (case matters)
