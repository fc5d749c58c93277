// Names of the opcodes, in opcode order. Names are lower case; a name with a digit suffix is a
// second or third opcode of the same behaviour.
#include "player/script/opnames.h"

#include <cstring>

const ScrOpName g_scr_op_names[] = {
    {2, "set"},            // A = B
    {8, "add"},            // A += B
    {9, "sub"},            // A -= B
    {10, "mul"},           // A *= B
    {11, "div"},           // A /= B
    {16, "or"},            // R0 = A || B
    {17, "and"},           // R0 = A && B
    {32, "eq"},            // A = B == C
    {33, "ne"},            // A = B != C
    {34, "le"},            // A = B <= C
    {35, "ge"},            // A = B >= C
    {36, "lt"},            // A = B < C
    {37, "gt"},            // A = B > C
    {40, "eq2"},
    {41, "ne2"},
    {42, "le2"},
    {43, "ge2"},
    {44, "lt2"},
    {45, "gt2"},
    {46, "eq3"},
    {47, "ne3"},
    {48, "jump"},          // jump to a command index (yields)
    {49, "jumpif"},        // jump when A is non-zero
    {50, "jumpifnot"},     // jump when A is zero
    {51, "call"},          // call within the script
    {52, "callscript"},    // call another script at its command 0
    {53, "calllabel"},     // call another script at a label
    {54, "goto"},          // go to another script without a frame
    {61, "return"},
    {65, "speaker"},
    {71, "savelabel"},
    {72, "showchoices"},
    {73, "choices"},
    {99, "loadmenu"},
    {112, "clearbuttons"},
    {114, "button"},
    {115, "buttontarget"},
    {116, "buttons"},
    {119, "pollbuttons"},
    {120, "clearchoices"},
    {121, "addchoice"},
    {126, "tapjump"},
    {128, "msg"},
    {129, "showwindow"},
    {130, "hidewindow"},
    {144, "wait"},
    {147, "flag"},
    {150, "pointer"},
    {151, "ticks"},
    {152, "skiplock"},
    {160, "defer"},
    {161, "transition"},
    {163, "flash"},
    {164, "shake"},
    {166, "rule"},
    {169, "bg"},
    {178, "sprshowvar"},
    {181, "sprloadvar"},
    {182, "sprplacevar"},
    {192, "sprload"},
    {193, "sprdelete"},
    {208, "bgm"},
    {209, "bgmstop"},
    {211, "voice"},
    {212, "voicestop"},
    {213, "voiceend"},
    {214, "voicewait"},
    {215, "se"},
    {216, "sestop"},
    {217, "seclear"},
    {220, "bgmtime"},
    {223, "movie"},
    {225, "sprloadat"},
    {226, "sprclone"},
    {227, "sprdelete2"},
    {229, "sprshow"},
    {230, "sprmove"},
    {232, "sprswap"},
    {234, "nop"},
    {252, "end"},
    {1032, "tone"},
    {1033, "toneoff"},
};
const int g_scr_op_name_count = (int)(sizeof(g_scr_op_names) / sizeof(g_scr_op_names[0]));

const char *Scr_OpName(int opcode) {
  for (int i = 0; i < g_scr_op_name_count; i++)
    if (g_scr_op_names[i].opcode == opcode) return g_scr_op_names[i].name;
  return nullptr;
}

int Scr_OpByName(const char *name) {
  for (int i = 0; i < g_scr_op_name_count; i++)
    if (strcmp(g_scr_op_names[i].name, name) == 0) return g_scr_op_names[i].opcode;
  return -1;
}
