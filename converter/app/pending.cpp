// Weak stand-ins for operations the converter application calls before their modules exist;
// each real operation replaces its stand-in here.
#include "converter/app/conv.h"

// Provided by the image pass (converter/output).
__attribute__((weak)) int Conv_ImagePass(DlgHandle) { return 1; }
// Provided by the music pass (converter/output).
__attribute__((weak)) int Conv_BgmPass(DlgHandle) { return 1; }
// Provided by the sound-bank passes (converter/output).
__attribute__((weak)) int Conv_SePass(DlgHandle) { return 1; }
// Provided by the sound-bank passes (converter/output).
__attribute__((weak)) int Conv_VoicePass(DlgHandle) { return 1; }
// Provided by the font pass (converter/output).
__attribute__((weak)) int Conv_FontPass(DlgHandle) { return 1; }
// Provided by the image pass (converter/output).
__attribute__((weak)) void Img_BuildDitherTable(void) {}
// Provided by the font pass (converter/output).
__attribute__((weak)) void Font_PrepareTransform(void) {}
// Provided by the MP3 encoding module (converter/output).
__attribute__((weak)) uint32_t Mp3Enc_Load(void) { return 0; }
// Provided by the MP3 encoding module (converter/output).
__attribute__((weak)) void Mp3Enc_Unload(void) {}
// Provided by the MP3 encoding module (converter/output).
__attribute__((weak)) const char *Mp3Enc_VersionText(void) { return ""; }
// Provided by the font enumeration of the platform (platform/fontenum).
__attribute__((weak)) int Plat_EnumFontFamilies(ConvFontFamilyFn, void *) { return 0; }
