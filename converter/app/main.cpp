// The converter program: the command-line front end over the converter's dialog.
#include "converter/app/conv.h"

int main(int argc, char **argv) { return Conv_CliMain(argc, argv); }
