// tovan-scn: the scenario assembler and disassembler on the command line.
//   tovan-scn asm SOURCE.txt OUT.WBI
//   tovan-scn dis SCRIPT.WBI [OUT.txt]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "tools/scenario/scn.h"

// The syntax document as installed beside the program (share/doc/tovan/ next to bin/), else
// where an installation puts it.
static std::string syntax_doc(void) {
  std::string doc = std::string(Plat_ProgramDir()) + "../share/doc/tovan/scenario-syntax.md";
  PlatStat st;
  char sjis[4096];
  // Plat_Stat is given the path in Shift-JIS, so a path that does not convert falls through to the
  // general text below.
  if (Plat_Utf8ToSjis(doc.c_str(), sjis, sizeof sjis) > 0 && Plat_Stat(sjis, &st) && !st.is_dir) {
    size_t bin = doc.rfind("/bin/../");
    // Seven of the eight matched characters go, which leaves one slash: /usr/bin/../share becomes
    // /usr/share.
    if (bin != std::string::npos) doc.erase(bin, 7);  // PREFIX/bin/../share reads as PREFIX/share
    return doc;
  }
  return "PREFIX/share/doc/tovan/scenario-syntax.md of an installation";
}

static void usage(FILE *to) {
  fprintf(to,
          "usage: tovan-scn asm SOURCE OUTPUT   assemble scenario source (UTF-8) into a script\n"
          "       tovan-scn dis SCRIPT [OUTPUT]  disassemble a script (to stdout without OUTPUT)\n"
          "       tovan-scn --help\n"
          "The source syntax is described in %s.\n",
          syntax_doc().c_str());
}

// Appends to *out without clearing it, and after a read error the bytes read so far stay there.
static int read_file(const char *path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // Has to be asked before fclose, after which f may no longer be used.
  int ok = !ferror(f);
  fclose(f);
  return ok;
}

static int write_file(const char *path, const void *data, size_t len) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fwrite(data, 1, len, f) == len;
  // Buffered bytes may reach the disk only on closing, so a failure here counts as a failed write.
  if (fclose(f) != 0) ok = 0;
  return ok;
}

int main(int argc, char **argv) {
  // Comes before the count check, which would treat a lone --help as an error.
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    usage(stdout);
    return 0;
  }
  if (argc < 3) {
    usage(stderr);
    return 2;
  }
  // Both commands take their input from argv[2], so it is read before the command word is looked
  // at.
  std::vector<uint8_t> in;
  if (!read_file(argv[2], &in)) {
    fprintf(stderr, "tovan-scn: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string err;
  if (!strcmp(argv[1], "asm") && argc == 4) {
    std::vector<uint8_t> script;
    // argv[2] is passed on for the messages, which already begin with file and line and are
    // printed without a prefix. Nothing is written until the whole source has assembled, so an
    // error leaves an old output file alone.
    if (!Scn_Assemble((const char *)in.data(), in.size(), argv[2], &script, &err)) {
      fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    if (!write_file(argv[3], script.data(), script.size())) {
      fprintf(stderr, "tovan-scn: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (!strcmp(argv[1], "dis") && (argc == 3 || argc == 4)) {
    std::string text;
    if (!Scn_Disassemble(in.data(), in.size(), argv[2], &text, &err)) {
      fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
    if (argc == 3) {
      fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (!write_file(argv[3], text.data(), text.size())) {
      fprintf(stderr, "tovan-scn: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  // Reached by an unknown command or a wrong number of arguments, such as asm without OUTPUT.
  usage(stderr);
  return 2;
}
