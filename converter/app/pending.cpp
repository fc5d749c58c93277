// Weak stand-ins for converter-application operations that are not built yet; each real
// operation replaces its stand-in here.
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "platform/plat.h"

// Provided by the converter application (dialog and message boxes).
__attribute__((weak)) void Conv_ErrorBox(const char *text) {
  Plat_MessageBox(text, STR_CAPTION_ERROR, PLAT_MB_OK | PLAT_MB_ICONSTOP);
}
