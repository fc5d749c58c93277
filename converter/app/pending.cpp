// Weak stand-ins for operations the converter application calls before their modules exist;
// each real operation replaces its stand-in here.
#include "converter/app/conv.h"
