// Converter application: the services its passes and readers call.
#pragma once

// Shows text (Shift-JIS) in a box without owner window, caption "エラー", error icon, OK button.
void Conv_ErrorBox(const char *text);
