// The player program: everything, flags included, happens in Player_Main.
#include "player/shell/shell.h"

int main(int argc, char **argv) { return Player_Main(argc, argv); }
