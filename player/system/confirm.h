// Confirmations of the desktop port: saving over a used slot, going back to the title and
// quitting ask first in a yes/no box, a menu of the menu system (so it is drawn like the
// game's menus and answers keys, pen and pointer alike). Each can be turned off in the host
// settings (confirm_overwrite, confirm_title, confirm_quit); closing the box without an answer
// is a no.
#pragma once

// CONFIRM_CONTINUE (go on from the newest of the quick and the auto slot, from the title)
// always asks: it has no setting.
enum { CONFIRM_OVERWRITE = 0, CONFIRM_TITLE = 1, CONFIRM_QUIT = 2, CONFIRM_CONTINUE = 3 };
enum { CONFIRM_YES = 900, CONFIRM_NO = 901 };  // command ids of the box's entries

// The action of kind (arg: the slot for CONFIRM_OVERWRITE) runs through `run` at once when its
// confirmation is off, else after a yes. 1 when it ran at once.
typedef void (*ConfirmAction)(int arg);
int Confirm_Ask(int kind, int arg, ConfirmAction run);
// The system menu's command handler passes every id here first; 1 when it was the box's.
int Confirm_Command(int id);
int Confirm_Pending(void);  // 1 while a question waits for its answer
void Confirm_Term(void);    // frees the box (at exit)
