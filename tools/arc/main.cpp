// tovan-arc: list, extract and pack the player's resource archive (tovan.dat).
#include <stdio.h>
#include <string.h>

#include "tools/arc/arc_tool.h"

// The handlers are declared here and not in arc_tool.h. Each must keep the signature of
// ArcVerb::run to fit in the table.
int Verb_List(int argc, char **argv);
int Verb_Extract(int argc, char **argv);
int Verb_Pack(int argc, char **argv);
int Verb_ToPng(int argc, char **argv);
int Verb_AddPng(int argc, char **argv);

// The verbs. A new verb is a handler in a file of its own and one row here.
static const ArcVerb g_verbs[] = {
    {"list", Verb_List, "list <archive>",
     "show every entry: name, method, stored size, decoded size"},
    {"extract", Verb_Extract, "extract <archive> <out-folder> [name...]",
     "write the named entries (all when none are named), decoded, into out-folder"},
    {"pack", Verb_Pack, "pack <folder> <archive>",
     "make an archive of the files in folder (names upper-cased, contents compressed)"},
    {"topng", Verb_ToPng, "topng <archive> <entry> <out.png>",
     "export a converted image as PNG (with its alpha plane as PNG alpha)"},
    {"addpng", Verb_AddPng, "addpng <archive> <entry> <in.png> [--alpha]",
     "add or replace a converted image made from a PNG (RGB565 by truncation)"},
};
// Taken from the table itself, so a new row reaches the help text and the dispatch with no other
// change.
static const int g_verb_count = (int)(sizeof g_verbs / sizeof g_verbs[0]);

// The stream depends on the caller: stderr when the verb is missing, which is an error, and stdout
// when help was asked for.
static void Usage(FILE *to) {
  fprintf(to, "usage: tovan-arc <verb> [arguments]\n\nverbs:\n");
  for (int i = 0; i < g_verb_count; i++)
    fprintf(to, "  %-44s %s\n", g_verbs[i].usage, g_verbs[i].help);
  fprintf(to, "\n  %-44s %s\n", "--help | help [verb]", "show this text or a verb's usage");
}

int main(int argc, char **argv) {
  if (argc < 2) {
    Usage(stderr);
    return ARC_EXIT_USAGE;
  }
  const char *verb = argv[1];
  // Tested before the table, so a row named "help" could never run.
  if (!strcmp(verb, "--help") || !strcmp(verb, "-h") || !strcmp(verb, "help")) {
    if (argc > 2) {
      // Only table rows are searched, so "help help" ends as an unknown verb with exit code 2.
      for (int i = 0; i < g_verb_count; i++)
        if (!strcmp(g_verbs[i].name, argv[2])) {
          printf("usage: tovan-arc %s\n%s\n", g_verbs[i].usage, g_verbs[i].help);
          return ARC_EXIT_OK;
        }
      Tool_Error("unknown verb \"%s\"", argv[2]);
      return ARC_EXIT_USAGE;
    }
    Usage(stdout);
    return ARC_EXIT_OK;
  }
  // The handler sees only what follows the verb: for "tovan-arc list a.dat", argc is 3 here, and
  // Verb_List gets argc 1 with argv[0] "a.dat". Its return value becomes the exit code.
  for (int i = 0; i < g_verb_count; i++)
    if (!strcmp(g_verbs[i].name, verb)) return g_verbs[i].run(argc - 2, argv + 2);
  Tool_Error("unknown verb \"%s\" (try --help)", verb);
  return ARC_EXIT_USAGE;
}
