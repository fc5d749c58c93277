// Scenario assembler and disassembler.
//
// File layout written: a 64-byte header (only the fields the player reads are set), the command
// table, the argument bytes of the commands in command order, the string area (each distinct
// string once, in order of first use) and the label table, the last two aligned to 4. A source
// that names its layout (.layout, with .align, .gap, .tail and .offset) places the four areas in
// the order it gives instead, so a file laid out by another writer comes back byte for byte.
#include "tools/scenario/scn.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "player/script/opnames.h"
#include "player/script/script.h"

enum { SCN_HEADER_SIZE = 64, SCN_TAG_INDEX = 0x17, SCN_CMD_EXTRA = 6 };

// The four areas of a script after its header, by the names the layout directives use.
enum { AREA_COMMANDS, AREA_ARGUMENTS, AREA_STRINGS, AREA_LABELS, AREA_COUNT };
static const char *const kAreaNames[AREA_COUNT] = {"commands", "arguments", "strings", "labels"};

static void put32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = (uint8_t)(v >> (8 * i));
}
static uint32_t get32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int Scn_EncodeNumber(int kind, int32_t v, std::vector<uint8_t> *out) {
  uint8_t k = (uint8_t)(kind << 4);
  int wide = kind != SCR_DCT;  // strings and variables take 4 bytes where immediates take 3
  if (v == 0 || v == 1 || v == -1) {
    out->push_back((uint8_t)(k | (v == 0 ? 0 : v == 1 ? 1 : 2)));
    return 1;
  }
  int low, n;
  if (v >= 0 && v <= 0xFF) low = 4, n = 1;
  else if (v >= 0 && v <= 0xFFFF) low = 5, n = 2;
  else if (v < 0 && v >= -0x100) low = 8, n = 1;
  else if (v < 0 && v >= -0x10000) low = 9, n = 2;
  else if (!wide && v >= 0 && v <= 0xFFFFFF) low = 6, n = 3;
  else if (!wide && v < 0 && v >= -0x1000000) low = 10, n = 3;
  else if (wide) low = 6, n = 4;
  else return 0;
  out->push_back((uint8_t)(k | low));
  for (int i = 0; i < n; i++) out->push_back((uint8_t)((uint32_t)v >> (8 * i)));
  return 1;
}

// ==== Assembler =============================================================================

namespace {

enum ArgType { A_NUMBER, A_VAR, A_IVAR, A_REG, A_STRING, A_TARGET, A_LABEL_VALUE, A_RAW };

struct Arg {
  ArgType type;
  int32_t value;       // number, variable, register, or a numeric target
  std::string text;    // Shift-JIS string, or the label name of a target
  std::vector<uint8_t> raw;
};

struct Command {
  int opcode;
  int line;
  bool has_argc;  // argc given by .argc; otherwise the number of arguments written
  int argc;
  uint8_t extra[SCN_CMD_EXTRA];  // the record's bytes the player does not read (.extra)
  std::vector<Arg> args;
};

struct TableLabel {
  std::string name;  // Shift-JIS
  int line;
  int32_t index;
};

struct Asm {
  const char *file;
  int line;
  std::string *err;
  std::vector<Command> cmds;
  std::vector<std::pair<std::string, int>> targets;  // local label -> command index
  std::vector<TableLabel> labels;
  bool has_pending_argc;
  int pending_argc;
  bool has_pending_extra;
  uint8_t pending_extra[SCN_CMD_EXTRA];
  // Layout kept from a disassembled file: header bytes, the string area as it stood, or the
  // whole file.
  bool has_header, has_strings, has_image;
  std::vector<uint8_t> header, strings, image;
  // A named layout: the areas in this order after the header, each after its alignment and
  // gap bytes, then the tail; an area without bytes may instead be pinned to a header value.
  bool has_layout, has_tail;
  int order[AREA_COUNT];
  int align[AREA_COUNT];
  bool has_gap[AREA_COUNT], has_offset[AREA_COUNT];
  std::vector<uint8_t> gap[AREA_COUNT], tail;
  uint32_t offset[AREA_COUNT];
};


int fail(Asm *a, const char *fmt, const char *what = "") {
  char msg[400];
  snprintf(msg, sizeof msg, fmt, what);
  char full[600];
  snprintf(full, sizeof full, "%s:%d: %s", a->file, a->line, msg);
  *a->err = full;
  return 0;
}

int find_target(const Asm *a, const std::string &name) {
  for (auto &t : a->targets)
    if (t.first == name) return t.second;
  return -1;
}

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident(char c) { return is_ident_start(c) || (c >= '0' && c <= '9') || c == '.'; }

// The area named at p (one of kAreaNames), or -1; p moves past the name.
int parse_area(const char *&p) {
  for (int k = 0; k < AREA_COUNT; k++) {
    size_t n = strlen(kAreaNames[k]);
    if (strncmp(p, kAreaNames[k], n) == 0 && !is_ident(p[n])) {
      p += n;
      return k;
    }
  }
  return -1;
}

void skip_space(const char *&p) {
  while (*p == ' ' || *p == '\t' || *p == '\r') p++;
}

// Parses an integer (decimal or 0x hex, optional sign) into 64 bits.
bool parse_int(const char *&p, int64_t *out) {
  const char *s = p;
  int neg = 0;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s += 2;
  int64_t v = 0;
  int digits = 0;
  for (;; s++, digits++) {
    int d;
    if (*s >= '0' && *s <= '9') d = *s - '0';
    else if (base == 16 && *s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
    else if (base == 16 && *s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
    else break;
    v = v * base + d;
    if (v > 0x1FFFFFFFFLL) return false;
  }
  if (!digits || is_ident(*s)) return false;
  *out = neg ? -v : v;
  p = s;
  return true;
}

bool parse_int32(const char *&p, int32_t *out) {
  int64_t v;
  const char *s = p;
  if (!parse_int(s, &v) || v < INT32_MIN || v > 0xFFFFFFFFLL) return false;
  *out = (int32_t)(uint32_t)v;  // 0x80000000..0xFFFFFFFF are taken as 32-bit patterns
  p = s;
  return true;
}

// A quoted string: UTF-8 text converted to Shift-JIS; \" \\ and \xNN (a raw byte) escapes.
int parse_string(Asm *a, const char *&p, std::string *out) {
  p++;  // opening quote
  std::string utf8;
  out->clear();
  auto flush = [&]() -> int {
    if (utf8.empty()) return 1;
    std::vector<char> sj(utf8.size() * 2 + 2);
    if (Plat_Utf8ToSjis(utf8.c_str(), sj.data(), sj.size()) < 0)
      return fail(a, "text cannot be written in Shift-JIS: \"%s\"", utf8.c_str());
    *out += sj.data();
    utf8.clear();
    return 1;
  };
  for (;;) {
    char c = *p;
    if (c == 0 || c == '\n') return fail(a, "string without its closing quote");
    p++;
    if (c == '"') break;
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    c = *p++;
    if (c == '"' || c == '\\') {
      utf8 += c;
    } else if (c == 'x') {
      int v = 0;
      for (int i = 0; i < 2; i++, p++) {
        char h = *p;
        int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        if (d < 0) return fail(a, "\\x needs two hex digits");
        v = v * 16 + d;
      }
      if (v == 0) return fail(a, "a string cannot hold a zero byte");
      if (!flush()) return 0;
      *out += (char)v;
    } else {
      return fail(a, "unknown escape in a string");
    }
  }
  return flush();
}

int hex_digit(char h) {
  return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
         : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
}

// Raw bytes "<44 05 ...>": pairs of hex digits separated by spaces; at least one byte.
int parse_raw(Asm *a, const char *&p, std::vector<uint8_t> *out) {
  p++;  // '<'
  out->clear();
  for (;;) {
    skip_space(p);
    if (*p == '>') {
      p++;
      break;
    }
    int hi = hex_digit(p[0]), lo = hi < 0 ? -1 : hex_digit(p[1]);
    if (hi < 0 || lo < 0 || hex_digit(p[2]) >= 0) return fail(a, "raw bytes are pairs of hex digits in < >");
    out->push_back((uint8_t)(hi * 16 + lo));
    p += 2;
  }
  if (out->empty()) return fail(a, "raw bytes < > hold no bytes");
  return 1;
}

int parse_arg(Asm *a, const char *&p, Arg *arg) {
  arg->value = 0;
  arg->text.clear();
  arg->raw.clear();
  char c = *p;
  if (c == '"') {
    arg->type = A_STRING;
    return parse_string(a, p, &arg->text);
  }
  if (c == '@' || c == '#') {
    p++;
    arg->type = c == '@' ? A_TARGET : A_LABEL_VALUE;
    if (*p >= '0' && *p <= '9') {
      if (c == '#') return fail(a, "# takes a label name");
      int64_t v;
      if (!parse_int(p, &v) || v < 0 || v > 0xFFFF) return fail(a, "command index must be 0 to 65535");
      arg->value = (int32_t)v;
      return 1;
    }
    const char *s = p;
    while (is_ident(*p)) p++;
    if (p == s) return fail(a, "label name expected after %s", c == '@' ? "@" : "#");
    arg->text.assign(s, p - s);
    arg->value = -1;
    return 1;
  }
  if (c == '<') {
    arg->type = A_RAW;
    return parse_raw(a, p, &arg->raw);
  }
  if ((c == 'v' || c == 'i' || c == 'r') && is_ident_start(c)) {
    const char *s = p;
    ArgType t = A_VAR;
    if (c == 'i' && s[1] == 'v') t = A_IVAR, s += 2;
    else if (c == 'v') s += 1;
    else if (c == 'r') t = A_REG, s += 1;
    else return fail(a, "unknown argument");
    if (!parse_int32(s, &arg->value)) return fail(a, "unknown argument");
    if (t == A_REG && arg->value != 0 && arg->value != 1) return fail(a, "registers are r0 and r1");
    arg->type = t;
    p = s;
    return 1;
  }
  if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
    int64_t v;
    if (!parse_int(p, &v)) return fail(a, "bad number");
    if (v < -0x1000000 || v > 0xFFFFFF) return fail(a, "immediate out of range (-16777216 to 16777215)");
    arg->type = A_NUMBER;
    arg->value = (int32_t)v;
    return 1;
  }
  return fail(a, "unknown argument");
}

int parse_line(Asm *a, const char *p) {
  skip_space(p);
  // A local label "name:" may stand before a command.
  const char *s = p;
  while (is_ident(*s)) s++;
  if (s > p && *s == ':') {
    std::string name(p, s - p);
    if (find_target(a, name) >= 0) return fail(a, "label %s is defined twice", name.c_str());
    a->targets.push_back({name, (int)a->cmds.size()});
    p = s + 1;
    skip_space(p);
  }
  if (*p == 0 || *p == ';' || *p == '\n') return 1;

  if (*p == '.') {
    const char *d = p;
    while (is_ident(*p)) p++;
    std::string dir(d, p - d);
    skip_space(p);
    if (dir == ".label") {
      TableLabel l;
      l.line = a->line;
      l.index = (int32_t)a->cmds.size();
      if (*p == '<') {  // the name field's bytes as they stand (up to all 32)
        std::vector<uint8_t> raw;
        if (!parse_raw(a, p, &raw)) return 0;
        if (raw.size() > SCR_LABEL_NAME) return fail(a, "raw label name longer than 32 bytes");
        l.name.assign(raw.begin(), raw.end());
      } else {
        if (*p != '"') return fail(a, ".label takes a quoted name");
        if (!parse_string(a, p, &l.name)) return 0;
        if (l.name.size() > SCR_LABEL_NAME - 1) return fail(a, "label name longer than 31 bytes");
      }
      skip_space(p);
      if (*p == ',') {
        p++;
        skip_space(p);
        if (!parse_int32(p, &l.index)) return fail(a, ".label index must be a number");
      }
      a->labels.push_back(l);
    } else if (dir == ".header" || dir == ".strings") {
      bool header = dir == ".header";
      if (header ? a->has_header : a->has_strings) return fail(a, "%s is given twice", dir.c_str());
      if (*p != '<') return fail(a, "%s takes raw bytes < >", dir.c_str());
      std::vector<uint8_t> &bytes = header ? a->header : a->strings;
      if (!parse_raw(a, p, &bytes)) return 0;
      // A header shorter than 64 bytes (down to the last field the player reads) only where
      // the layout is named: the first area then starts right after it.
      if (header && (bytes.size() > SCN_HEADER_SIZE || bytes.size() < SCR_HEADER_SIZE))
        return fail(a, ".header takes 60 to 64 bytes");
      (header ? a->has_header : a->has_strings) = true;
    } else if (dir == ".image") {
      if (*p != '<') return fail(a, ".image takes raw bytes < >");
      std::vector<uint8_t> bytes;
      if (!parse_raw(a, p, &bytes)) return 0;
      a->image.insert(a->image.end(), bytes.begin(), bytes.end());
      a->has_image = true;
    } else if (dir == ".layout") {
      if (a->has_layout) return fail(a, ".layout is given twice");
      bool seen[AREA_COUNT] = {};
      for (int k = 0; k < AREA_COUNT; k++) {
        if (k) {
          skip_space(p);
          if (*p == ',') p++;
          skip_space(p);
        }
        int area = parse_area(p);
        if (area < 0 || seen[area])
          return fail(a, ".layout names each of commands, arguments, strings and labels once");
        seen[area] = true;
        a->order[k] = area;
      }
      a->has_layout = true;
    } else if (dir == ".align" || dir == ".gap" || dir == ".offset") {
      int area = parse_area(p);
      if (area < 0) return fail(a, "%s takes an area: commands, arguments, strings or labels", dir.c_str());
      skip_space(p);
      if (*p == ',') p++;
      skip_space(p);
      if (dir == ".gap") {
        if (a->has_gap[area]) return fail(a, "the gap before %s is given twice", kAreaNames[area]);
        if (*p != '<') return fail(a, ".gap takes raw bytes < >");
        if (!parse_raw(a, p, &a->gap[area])) return 0;
        a->has_gap[area] = true;
      } else {
        int64_t v;
        if (!parse_int(p, &v)) return fail(a, "%s takes a number after the area", dir.c_str());
        if (dir == ".align") {
          if (v < 1 || v > 64 || (v & (v - 1))) return fail(a, ".align takes 1, 2, 4, 8, 16, 32 or 64");
          a->align[area] = (int)v;
        } else {
          if (v < 0 || v > 0xFFFFFFFFLL) return fail(a, ".offset takes 0 to 0xFFFFFFFF");
          if (a->has_offset[area]) return fail(a, "the offset of %s is given twice", kAreaNames[area]);
          a->offset[area] = (uint32_t)v;
          a->has_offset[area] = true;
        }
      }
    } else if (dir == ".tail") {
      if (a->has_tail) return fail(a, ".tail is given twice");
      if (*p != '<') return fail(a, ".tail takes raw bytes < >");
      if (!parse_raw(a, p, &a->tail)) return 0;
      a->has_tail = true;
    } else if (dir == ".extra") {
      std::vector<uint8_t> bytes;
      if (*p != '<' || !parse_raw(a, p, &bytes) || bytes.size() != SCN_CMD_EXTRA)
        return fail(a, ".extra takes the 6 bytes < > at the end of the next command's record");
      memcpy(a->pending_extra, bytes.data(), SCN_CMD_EXTRA);
      a->has_pending_extra = true;
    } else if (dir == ".argc") {
      int32_t n;
      if (!parse_int32(p, &n) || n < -32768 || n > 32767) return fail(a, ".argc takes -32768 to 32767");
      a->pending_argc = n;
      a->has_pending_argc = true;
    } else {
      return fail(a, "unknown directive %s", dir.c_str());
    }
    skip_space(p);
    if (*p && *p != ';' && *p != '\n') return fail(a, "unexpected text after the directive");
    return 1;
  }

  Command cmd;
  cmd.line = a->line;
  cmd.has_argc = a->has_pending_argc;
  cmd.argc = a->pending_argc;
  a->has_pending_argc = false;
  memset(cmd.extra, 0, sizeof cmd.extra);
  if (a->has_pending_extra) memcpy(cmd.extra, a->pending_extra, SCN_CMD_EXTRA);
  a->has_pending_extra = false;
  const char *n = p;
  while (is_ident(*p) || (*p >= '0' && *p <= '9')) p++;
  std::string op(n, p - n);
  if (op.empty()) return fail(a, "command name expected");
  if (op[0] >= '0' && op[0] <= '9') {
    const char *q = op.c_str();
    int64_t v;
    if (!parse_int(q, &v) || *q || v < 0 || v > 0xFFFFFFFFLL) return fail(a, "bad opcode %s", op.c_str());
    cmd.opcode = (int)(uint32_t)v;
  } else {
    cmd.opcode = Scr_OpByName(op.c_str());
    if (cmd.opcode < 0) return fail(a, "unknown command %s", op.c_str());
  }
  for (;;) {
    skip_space(p);
    if (*p == ',') {
      if (cmd.args.empty()) return fail(a, "argument expected before ,");
      p++;
      skip_space(p);
      if (*p == ',' || *p == 0 || *p == ';' || *p == '\n') return fail(a, "argument expected after ,");
    } else if (*p == 0 || *p == ';' || *p == '\n') {
      break;
    } else if (!cmd.args.empty() && p[-1] != ' ' && p[-1] != '\t') {
      return fail(a, "arguments are separated by commas or spaces");
    }
    Arg arg;
    if (!parse_arg(a, p, &arg)) return 0;
    cmd.args.push_back(arg);
  }
  if (cmd.args.size() > 32767) return fail(a, "too many arguments");
  a->cmds.push_back(cmd);
  return 1;
}

}  // namespace

int Scn_Assemble(const char *source, size_t len, const char *file_name, std::vector<uint8_t> *out,
                 std::string *err) {
  Asm a;
  a.file = file_name;
  a.err = err;
  a.pending_argc = 0;
  a.has_pending_argc = false;
  a.has_pending_extra = false;
  a.has_header = a.has_strings = a.has_image = false;
  a.has_layout = a.has_tail = false;
  for (int k = 0; k < AREA_COUNT; k++) {
    a.order[k] = k;
    a.align[k] = 1;
    a.has_gap[k] = a.has_offset[k] = false;
    a.offset[k] = 0;
  }
  std::string text(source, len);
  if (text.find('\0') != std::string::npos) {
    a.line = 1;
    return fail(&a, "the source holds a zero byte");
  }
  size_t at = 0;
  a.line = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    a.line++;
    if (!parse_line(&a, line.c_str())) return 0;
    at = nl + 1;
  }
  if (a.has_pending_argc) return fail(&a, ".argc without a command after it");
  if (a.has_pending_extra) return fail(&a, ".extra without a command after it");
  bool placed = a.has_tail;
  for (int k = 0; k < AREA_COUNT; k++)
    placed = placed || a.has_gap[k] || a.has_offset[k] || a.align[k] != 1;
  if (placed && !a.has_layout) return fail(&a, ".align, .gap, .offset and .tail need a .layout");
  if (a.has_header && a.header.size() != SCN_HEADER_SIZE && !a.has_layout)
    return fail(&a, ".header takes 64 bytes");
  if (a.has_image) {
    // The file is given whole: nothing else may describe it.
    if (!a.cmds.empty() || !a.labels.empty() || a.has_header || a.has_strings || a.has_layout)
      return fail(&a, "a file given by .image holds nothing else");
    if (!Scn_ScriptFits(a.image.data(), a.image.size()))
      return fail(&a, "the .image bytes are not a script the player loads");
    *out = a.image;
    return 1;
  }

  // Strings: each distinct one once, in order of first use.
  // With a .strings area kept from a file, a string found at the start of one of its strings
  // (the first such place) is used there; others follow the area.
  std::vector<std::string> strings;
  std::vector<uint32_t> string_at;
  uint32_t string_size = (uint32_t)a.strings.size();
  auto string_offset = [&](const std::string &s) -> uint32_t {
    int32_t kept = Scn_FindString(a.strings.data(), a.strings.size(), s.data(), s.size());
    if (kept >= 0) return (uint32_t)kept;
    for (size_t i = 0; i < strings.size(); i++)
      if (strings[i] == s) return string_at[i];
    strings.push_back(s);
    string_at.push_back(string_size);
    string_size += (uint32_t)s.size() + 1;
    return string_at.back();
  };

  // Argument bytes, command by command (positions relative to each command's own bytes).
  std::vector<std::vector<uint8_t>> args(a.cmds.size());
  for (size_t c = 0; c < a.cmds.size(); c++) {
    Command &cmd = a.cmds[c];
    std::vector<uint8_t> &b = args[c];
    a.line = cmd.line;
    for (Arg &g : cmd.args) {
      switch (g.type) {
        case A_NUMBER: Scn_EncodeNumber(SCR_DCT, g.value, &b); break;
        case A_VAR: Scn_EncodeNumber(SCR_VAL, g.value, &b); break;
        case A_IVAR: Scn_EncodeNumber(SCR_IVAL, g.value, &b); break;
        case A_REG: b.push_back((uint8_t)(0x30 | g.value)); break;
        case A_STRING: Scn_EncodeNumber(SCR_STR, (int32_t)string_offset(g.text), &b); break;
        case A_RAW: b.insert(b.end(), g.raw.begin(), g.raw.end()); break;
        case A_TARGET:
        case A_LABEL_VALUE: {
          int32_t index = g.value;
          if (!g.text.empty()) {
            index = find_target(&a, g.text);
            if (index < 0) return fail(&a, "no label %s", g.text.c_str());
          }
          if (g.type == A_LABEL_VALUE) {
            Scn_EncodeNumber(SCR_DCT, index, &b);
            break;
          }
          b.push_back(SCN_TAG_INDEX);
          while (b.size() % 4) b.push_back(0);  // the slot is aligned to 4 in the command's bytes
          b.push_back((uint8_t)index);
          b.push_back((uint8_t)(index >> 8));
          b.push_back(0);
          b.push_back(0);
          break;
        }
      }
    }
  }

  // The areas' bytes; the fields that depend on where the areas land are written afterwards.
  uint32_t count = (uint32_t)a.cmds.size();
  std::vector<uint8_t> area[AREA_COUNT];
  area[AREA_COMMANDS].assign((size_t)count * SCR_CMD_SIZE, 0);
  std::vector<uint32_t> arg_rel(count);  // each command's bytes from the start of the area
  for (uint32_t c = 0; c < count; c++) {
    arg_rel[c] = (uint32_t)area[AREA_ARGUMENTS].size();
    area[AREA_ARGUMENTS].insert(area[AREA_ARGUMENTS].end(), args[c].begin(), args[c].end());
  }
  area[AREA_STRINGS] = a.strings;
  for (auto &str : strings) {
    area[AREA_STRINGS].insert(area[AREA_STRINGS].end(), str.begin(), str.end());
    area[AREA_STRINGS].push_back(0);
  }
  for (auto &l : a.labels) {
    size_t at2 = area[AREA_LABELS].size();
    area[AREA_LABELS].resize(at2 + SCR_LABEL_SIZE, 0);
    memcpy(&area[AREA_LABELS][at2], l.name.data(), l.name.size());
    put32(&area[AREA_LABELS], at2 + SCR_LABEL_NAME, (uint32_t)l.index);
  }

  // Without a named layout: the assembler's own, every area after the last, strings and
  // labels aligned to 4.
  if (!a.has_layout) {
    a.align[AREA_STRINGS] = a.align[AREA_LABELS] = 4;
  }
  std::vector<uint8_t> &f = *out;
  f.assign(a.has_header ? a.header.size() : (size_t)SCN_HEADER_SIZE, 0);
  if (a.has_header) memcpy(f.data(), a.header.data(), a.header.size());
  uint64_t at_area[AREA_COUNT] = {};
  for (int k = 0; k < AREA_COUNT; k++) {
    int ar = a.order[k];
    if (a.has_offset[ar]) {
      // Pinned to a header value: an area without bytes whose field points elsewhere.
      if (!area[ar].empty())
        return fail(&a, "%s has bytes, so it cannot be given an .offset", kAreaNames[ar]);
      continue;
    }
    while (f.size() % a.align[ar]) f.push_back(0);
    f.insert(f.end(), a.gap[ar].begin(), a.gap[ar].end());
    at_area[ar] = f.size();
    f.insert(f.end(), area[ar].begin(), area[ar].end());
  }
  f.insert(f.end(), a.tail.begin(), a.tail.end());
  if (f.size() > 0xFFFFFFFFu) return fail(&a, "the file would be larger than 4 GB");

  uint32_t table = a.has_offset[AREA_COMMANDS] ? a.offset[AREA_COMMANDS]
                                                : (uint32_t)at_area[AREA_COMMANDS];
  uint32_t arg_base;  // the first command's argument offset, from the command table
  if (a.has_offset[AREA_ARGUMENTS]) {
    arg_base = a.offset[AREA_ARGUMENTS];
  } else {
    if (at_area[AREA_ARGUMENTS] < table)
      return fail(&a, "the arguments must come after the start of the command table");
    arg_base = (uint32_t)(at_area[AREA_ARGUMENTS] - table);
  }
  size_t cmd_at = (size_t)at_area[AREA_COMMANDS];
  for (uint32_t c = 0; c < count; c++) {
    size_t rec = cmd_at + c * SCR_CMD_SIZE;
    put32(&f, rec, (uint32_t)a.cmds[c].opcode);
    put32(&f, rec + 4, arg_base + arg_rel[c]);
    int argc = a.cmds[c].has_argc ? a.cmds[c].argc : (int)a.cmds[c].args.size();
    f[rec + 8] = (uint8_t)argc;
    f[rec + 9] = (uint8_t)((uint16_t)argc >> 8);
    memcpy(&f[rec + 10], a.cmds[c].extra, SCN_CMD_EXTRA);
  }
  auto field = [&](int ar) {
    return a.has_offset[ar] ? a.offset[ar] : (uint32_t)at_area[ar];
  };
  put32(&f, SCR_H_CMD_TABLE, table);
  put32(&f, SCR_H_ARG_END, arg_base + (uint32_t)area[AREA_ARGUMENTS].size());
  put32(&f, SCR_H_STRINGS, field(AREA_STRINGS));
  put32(&f, SCR_H_LABELS, field(AREA_LABELS));
  // No labels: a count of 0 or less that the header gives stands (the player takes any of them
  // for none).
  int32_t kept_count = a.has_header ? (int32_t)get32(a.header.data() + SCR_H_LABEL_COUNT) : 0;
  put32(&f, SCR_H_LABEL_COUNT,
        a.labels.empty() && kept_count < 0 ? (uint32_t)kept_count : (uint32_t)a.labels.size());
  put32(&f, SCR_H_CMD_COUNT, count);
  return 1;
}

// ==== Disassembler ==========================================================================

int32_t Scn_FindString(const uint8_t *area, size_t n, const char *text, size_t len) {
  for (size_t at = 0; at + len < n; at++) {
    if (at > 0 && area[at - 1] != 0) continue;  // only where a string starts
    if (memcmp(area + at, text, len) == 0 && area[at + len] == 0) return (int32_t)at;
  }
  return -1;
}

namespace {

// Shift-JIS text as a quoted UTF-8 string: the quote and the backslash escaped, and bytes that
// do not convert back to themselves (control bytes too) written as \xNN.
std::string quote(const char *sj, size_t n) {
  std::string out = "\"";
  size_t i = 0;
  while (i < n) {
    unsigned char c = (unsigned char)sj[i];
    size_t len = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < n ? 2 : 1;
    char one[3] = {sj[i], len == 2 ? sj[i + 1] : (char)0, 0};
    char utf8[16], back[8];
    bool plain = c >= 0x20 && c != '"' && c != '\\' && c != 0x7F;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (plain && Plat_SjisToUtf8(one, utf8, sizeof utf8) > 0 &&
        Plat_Utf8ToSjis(utf8, back, sizeof back) == (int)len && memcmp(back, one, len) == 0) {
      out += utf8;
    } else {
      for (size_t k = 0; k < len; k++) {
        char esc[8];
        snprintf(esc, sizeof esc, "\\x%02X", (unsigned char)sj[i + k]);
        out += esc;
      }
    }
    i += len;
  }
  return out + "\"";
}

std::string raw_bytes(const uint8_t *b, size_t from, size_t to) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s(to > from ? 3 * (to - from) + 1 : 2, ' ');
  s[0] = '<';
  for (size_t i = from, at = 1; i < to; i++, at += 3) {
    s[at] = hex[b[i] >> 4];
    s[at + 1] = hex[b[i] & 15];
  }
  s.back() = '>';
  return s;
}

struct Dis {
  const uint8_t *data;
  size_t len;
  uint32_t table, count, arg_end, strings, labels_at;
  int32_t label_count;
  // Kept layout: the string area as it stands (strings quoted only where the assembler finds
  // them again in it) and the header's other bytes.
  bool pinned;
  size_t area_end;  // end of the string area (pinned)
  size_t header_size;   // the header's bytes before the first area (pinned)
  std::string layout;   // .layout and its directives, for a file in another writer's layout
  uint32_t arg_start(uint32_t i) const { return get32(data + table + i * SCR_CMD_SIZE + 4); }
  uint32_t arg_stop(uint32_t i) const { return i + 1 < count ? arg_start(i + 1) : arg_end; }
};

// One argument at *pos of a command's bytes as source text; *target gets a command index that
// needs a label (or -1).
std::string dis_arg(const Dis &d, const uint8_t *b, int n, int *pos, int32_t *target) {
  int from = *pos;
  int32_t num;
  int kind = Scr_DecodeArg(b, n, pos, &num);
  *target = -1;
  std::vector<uint8_t> want;
  char text[32];
  std::string s;
  switch (kind) {
    case SCR_DCT:
      Scn_EncodeNumber(SCR_DCT, num, &want);
      snprintf(text, sizeof text, "%d", num);
      s = text;
      break;
    case SCR_VAL:
    case SCR_IVAL:
      Scn_EncodeNumber(kind, num, &want);
      snprintf(text, sizeof text, kind == SCR_VAL ? "v%d" : "iv%d", num);
      s = text;
      break;
    case SCR_ACT:
      want.push_back(b[from]);
      s = num ? "r1" : "r0";
      break;
    case SCR_STR: {
      Scn_EncodeNumber(SCR_STR, num, &want);
      uint64_t at = (uint64_t)d.strings + (uint32_t)num;
      size_t end = d.pinned ? d.area_end : d.len;
      if (num < 0 || at >= end) {
        want.clear();
        break;
      }
      const char *str = (const char *)d.data + at;
      size_t slen = strnlen(str, end - at);
      if (at + slen >= end) {  // not terminated inside the file (or the kept area)
        want.clear();
        break;
      }
      // With the area kept, the assembler places a quoted string at its first start there.
      if (d.pinned &&
          Scn_FindString(d.data + d.strings, d.area_end - d.strings, str, slen) != num) {
        want.clear();
        break;
      }
      s = quote(str, slen);
      break;
    }
    case SCR_INDEX: {
      s = "@" + std::to_string(num);
      want.push_back(SCN_TAG_INDEX);
      while ((from + want.size()) % 4) want.push_back(0);
      want.push_back((uint8_t)num);
      want.push_back((uint8_t)(num >> 8));
      want.push_back(0);
      want.push_back(0);
      *target = num;
      break;
    }
    default: break;
  }
  int used = *pos - from;
  if (kind == SCR_INVALID || (int)want.size() != used || *pos > n ||
      memcmp(want.data(), b + from, used) != 0) {
    // Not the assembler's own form: keep the bytes as they are, up to the next argument.
    int to = *pos > n ? n : *pos;
    if (to <= from) to = from + 1;
    *pos = to;
    *target = -1;
    return raw_bytes(b, from, to);
  }
  return s;
}

// A table label's name: quoted when the field is the name and zeros after it, else the field's
// bytes up to its last non-zero one (a name that fills all 32 bytes, or bytes after its end).
std::string label_name(const uint8_t *field) {
  size_t n = strnlen((const char *)field, SCR_LABEL_NAME);
  size_t last = SCR_LABEL_NAME;
  while (last > 0 && field[last - 1] == 0) last--;
  if (n < SCR_LABEL_NAME && last == n && n > 0) return quote((const char *)field, n);
  if (last == 0) return "\"\"";
  return raw_bytes(field, 0, last);
}

// The source text of the file in d's form.
void dis_text(const Dis &d, std::string *out) {
  const uint8_t *data = d.data;
  // First pass: the text of every argument, and which command indexes are jumped to.
  std::vector<std::vector<std::string>> args(d.count);
  std::vector<std::vector<int32_t>> targets(d.count);
  std::vector<char> wanted(d.count + 1, 0);
  for (uint32_t i = 0; i < d.count; i++) {
    const uint8_t *b = data + d.table + d.arg_start(i);
    int n = (int)(d.arg_stop(i) - d.arg_start(i));
    int pos = 0;
    while (pos < n) {
      int32_t t;
      args[i].push_back(dis_arg(d, b, n, &pos, &t));
      targets[i].push_back(t);
      if (t >= 0 && (uint32_t)t < d.count) wanted[t] = 1;
    }
  }

  // Table labels sit before their command when the table runs in command order; otherwise
  // they are all written at the top with their indexes.
  int32_t labels = d.label_count > 0 ? d.label_count : 0;
  auto label_at = [&](int32_t k) {
    return (int32_t)get32(data + d.labels_at + k * SCR_LABEL_SIZE + SCR_LABEL_NAME);
  };
  bool in_order = true;
  for (int32_t k = 0; k < labels; k++) {
    int32_t idx = label_at(k);
    if (idx < 0 || (uint32_t)idx > d.count || idx < (k ? label_at(k - 1) : 0)) in_order = false;
  }
  auto label_line = [&](int32_t k, bool with_index) {
    std::string s = ".label " + label_name(data + d.labels_at + k * SCR_LABEL_SIZE);
    if (with_index) s += ", " + std::to_string(label_at(k));
    return s + "\n";
  };

  std::string &o = *out;
  o.clear();
  if (d.pinned) {
    uint8_t header[SCN_HEADER_SIZE];
    memcpy(header, data, SCN_HEADER_SIZE);
    // The fields the assembler computes are left out (it writes them itself).
    for (int field : {SCR_H_CMD_TABLE, SCR_H_ARG_END, SCR_H_STRINGS, SCR_H_LABELS,
                      SCR_H_LABEL_COUNT, SCR_H_CMD_COUNT})
      memset(header + field, 0, 4);
    // A count of 0 or less with no labels stands as it is.
    if (d.label_count < 0) memcpy(header + SCR_H_LABEL_COUNT, data + SCR_H_LABEL_COUNT, 4);
    bool any = d.header_size != SCN_HEADER_SIZE;
    for (size_t k = 0; k < d.header_size; k++) any = any || header[k] != 0;
    if (any) o += ".header " + raw_bytes(header, 0, d.header_size) + "\n";
    if (d.area_end > d.strings) o += ".strings " + raw_bytes(data, d.strings, d.area_end) + "\n";
    o += d.layout;
  }
  int32_t next_label = 0;
  if (!in_order)
    for (int32_t k = 0; k < labels; k++) o += label_line(k, true);
  for (uint32_t i = 0; i <= d.count; i++) {
    while (in_order && next_label < labels && (uint32_t)label_at(next_label) == i)
      o += label_line(next_label++, false);
    if (i < d.count && wanted[i]) o += "L" + std::to_string(i) + ":\n";
    if (i == d.count) break;
    const uint8_t *rec = data + d.table + i * SCR_CMD_SIZE;
    int opcode = (int)get32(rec);
    int argc = (int16_t)(rec[8] | rec[9] << 8);
    if (argc != (int)args[i].size()) o += ".argc " + std::to_string(argc) + "\n";
    bool extra = false;
    for (int k = 10; k < SCR_CMD_SIZE; k++) extra = extra || rec[k] != 0;
    if (extra) o += ".extra " + raw_bytes(rec, 10, SCR_CMD_SIZE) + "\n";
    const char *name = Scr_OpName(opcode);
    std::string line = "    " + (name ? std::string(name) : std::to_string((uint32_t)opcode));
    for (size_t k = 0; k < args[i].size(); k++) {
      line += k ? ", " : " ";
      int32_t t = targets[i][k];
      line += t >= 0 && (uint32_t)t < d.count ? "@L" + std::to_string(t) : args[i][k];
    }
    o += line + "\n";
  }
}

// Where a file laid out by another writer keeps its areas: the header, then the command table,
// the argument bytes, the string area and the label table in some order, with gap bytes
// between them and after the last. Fills d's header size, string area end and the layout
// directives; false when areas overlap or share bytes (such a file is given whole).
bool find_layout(Dis *d) {
  struct Area {
    int id;
    uint64_t start, size;
  };
  uint64_t len = d->len;
  uint32_t first_arg = d->count ? d->arg_start(0) : d->arg_end;
  Area area[AREA_COUNT] = {
      {AREA_COMMANDS, d->table, (uint64_t)d->count * SCR_CMD_SIZE},
      {AREA_ARGUMENTS, (uint64_t)d->table + first_arg, (uint64_t)d->arg_end - first_arg},
      {AREA_STRINGS, d->strings, 0},  // runs up to the next area, found below
      {AREA_LABELS, d->labels_at, (uint64_t)(d->label_count > 0 ? d->label_count : 0) * SCR_LABEL_SIZE},
  };
  if (d->arg_end < first_arg) return false;
  // The header ends where the first area with bytes begins, 64 bytes at most.
  uint64_t header = SCN_HEADER_SIZE;
  for (const Area &r : area)
    if (r.id != AREA_STRINGS && r.size && r.start < header) header = r.start;
  if (d->strings < len && d->strings < header) header = d->strings;
  if (header < SCR_HEADER_SIZE) return false;
  auto inside = [&](uint64_t at, const Area &r) { return r.size && at > r.start && at < r.start + r.size; };
  for (const Area &r : area)
    for (const Area &q : area)
      if (&r != &q && r.size && q.size &&
          r.start < q.start + q.size && q.start < r.start + r.size)
        return false;  // two areas share bytes
  // The string area runs to the next area with bytes, or to the end of the file; one that
  // starts inside another area shares its bytes.
  Area &str = area[AREA_STRINGS];
  for (const Area &r : area)
    if (r.id != AREA_STRINGS && inside(str.start, r)) return false;
  if (str.start >= header && str.start <= len) {
    uint64_t next = len;
    for (const Area &r : area)
      if (r.id != AREA_STRINGS && r.size && r.start >= str.start && r.start < next) next = r.start;
    str.size = next - str.start;
    // Zeros after the last string's terminator that bring the next area to a multiple of 2 to
    // 64 are that area's alignment, not strings.
    uint64_t last = next;
    while (last > str.start && d->data[last - 1] == 0) last--;
    uint64_t pad = last > str.start && next > last + 1 ? next - (last + 1) : 0;
    for (uint64_t n = 2; pad && next < len && n <= 64; n *= 2)
      if (pad < n && next % n == 0) {
        str.size -= pad;
        break;
      }
  }
  // An area without bytes sits where its field points when that is between areas; otherwise
  // its field is given as it stands.
  std::string o;
  std::vector<Area> placed;
  for (const Area &r : area) {
    bool loose = !r.size && (r.start < header || r.start > len);
    for (const Area &q : area) loose = loose || (!r.size && inside(r.start, q));
    if (!loose) {
      placed.push_back(r);
      continue;
    }
    uint64_t v = r.start;
    if (r.id == AREA_ARGUMENTS) v = first_arg;  // the field counts from the command table
    else if (r.id == AREA_COMMANDS) v = d->table;
    o += ".offset " + std::string(kAreaNames[r.id]) + ", " + std::to_string(v) + "\n";
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Area &x, const Area &y) {
    return x.start != y.start ? x.start < y.start : x.size < y.size;
  });
  std::string order = ".layout";
  for (const Area &r : placed) order += " " + std::string(kAreaNames[r.id]);
  for (int id = 0; id < AREA_COUNT; id++) {
    bool listed = false;
    for (const Area &r : placed) listed = listed || r.id == id;
    if (!listed) order += " " + std::string(kAreaNames[id]);
  }
  o = order + "\n" + o;
  uint64_t at = header;
  for (const Area &r : placed) {
    if (r.start < at) return false;
    uint64_t gap = r.start - at;
    bool zeros = true;
    for (uint64_t k = at; k < r.start; k++) zeros = zeros && d->data[k] == 0;
    int align = 0;
    for (int n = 2; zeros && gap && n <= 64 && !align; n *= 2)
      if (gap < (uint64_t)n && r.start % n == 0) align = n;
    if (align) {
      o += ".align " + std::string(kAreaNames[r.id]) + ", " + std::to_string(align) + "\n";
    } else if (gap) {
      std::string bytes = raw_bytes(d->data, (size_t)at, (size_t)r.start);
      o += ".gap " + std::string(kAreaNames[r.id]) + " " + bytes + "\n";
    }
    at = r.start + r.size;
  }
  if (at < len) o += ".tail " + raw_bytes(d->data, (size_t)at, (size_t)len) + "\n";
  d->header_size = (size_t)header;
  d->area_end = str.start <= len ? (size_t)(str.start + str.size) : len;
  d->layout = o;
  return true;
}

// 1 when text assembles to exactly the file's bytes.
bool gives_back(const std::string &text, const uint8_t *data, size_t len) {
  std::vector<uint8_t> bytes;
  std::string err;
  return Scn_Assemble(text.data(), text.size(), "", &bytes, &err) && bytes.size() == len &&
         memcmp(bytes.data(), data, len) == 0;
}

}  // namespace

int Scn_ScriptFits(const uint8_t *data, size_t len) {
  return len <= UINT32_MAX && Scr_FileFits(data, (uint32_t)len);
}

int Scn_Disassemble(const uint8_t *data, size_t len, const char *file_name, std::string *out,
                    std::string *err) {
  char msg[300];
  if (!Scn_ScriptFits(data, len)) {
    snprintf(msg, sizeof msg,
             len < SCR_HEADER_SIZE ? "%s: too short for a script header"
                                   : "%s: the script's tables lie outside the file",
             file_name);
    *err = msg;
    return 0;
  }
  Dis d;
  d.data = data;
  d.len = len;
  d.table = get32(data + SCR_H_CMD_TABLE);
  d.count = get32(data + SCR_H_CMD_COUNT);
  d.arg_end = get32(data + SCR_H_ARG_END);
  d.strings = get32(data + SCR_H_STRINGS);
  d.labels_at = get32(data + SCR_H_LABELS);
  d.label_count = (int32_t)get32(data + SCR_H_LABEL_COUNT);
  d.pinned = false;
  d.area_end = d.labels_at >= d.strings && d.labels_at <= len ? d.labels_at : len;
  d.header_size = SCN_HEADER_SIZE;

  // The assembler's own layout first; then the same commands with the header's other bytes and
  // the string area kept as they stand; a file laid out otherwise still (tables shared or out
  // of order, gaps, bytes the assembler writes as zero) is given whole, with its listing.
  // The assembler puts the command table right after the header and ends the file with the
  // label table; a file laid out otherwise goes straight to the whole form.
  bool own_layout = d.table == SCN_HEADER_SIZE && d.labels_at <= len &&
                    (uint64_t)d.labels_at + (uint64_t)(d.label_count > 0 ? d.label_count : 0) *
                    SCR_LABEL_SIZE == len;
  std::string listing;
  dis_text(d, &listing);
  if (own_layout && gives_back(listing, data, len)) {
    *out = listing;
    return 1;
  }
  if (own_layout) {
    d.pinned = true;
    dis_text(d, &listing);
    if (gives_back(listing, data, len)) {
      *out = listing;
      return 1;
    }
  }
  // Another writer's layout: the areas in the file's order, with the bytes between them.
  Dis laid = d;
  if (find_layout(&laid)) {
    laid.pinned = true;
    std::string text;
    dis_text(laid, &text);
    if (gives_back(text, data, len)) {
      *out = text;
      return 1;
    }
  }
  std::string &o = *out;
  o = "; The bytes of this file are not laid out as the assembler lays them out; they are given\n"
      "; whole, and the listing after them is for reading only.\n";
  for (size_t at = 0; at < len; at += 32)
    o += ".image " + raw_bytes(data, at, at + 32 < len ? at + 32 : len) + "\n";
  const std::string &l = listing;
  size_t at = 0;
  while (at < l.size()) {
    size_t nl = l.find('\n', at);
    o += "; " + l.substr(at, nl - at) + "\n";
    at = nl + 1;
  }
  return 1;
}
