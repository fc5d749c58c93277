// The page's text as UTF-8 on the clipboard.
#pragma once

// Puts the text of the page on screen onto the clipboard.
void Text_CopyCurrentPage(void);
