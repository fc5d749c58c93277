// The auto slot and going on from where the reader was. The auto slot is a file of its own
// beside tovan.sav (tovan.asv, in the quick slot's checked format, never one of the 15 slots)
// holding the checkpoint copy: the page or choice the reader had reached. It is written when
// the player quits by any route, when it loses the foreground and at each choice. On the
// title, the quick-load key offers to go on from the newer of the quick and the auto slot.
#pragma once

// Writes the auto slot when the game is somewhere past the title (nothing on the title). 1
// when written; a failure is said on stderr only (the player is usually on its way out).
int Resume_SaveAuto(void);
// 1 while the title runs, or before any page or choice of a game was reached.
int Resume_OnTitle(void);
// The quick-load key on the title: a yes/no box offering the newest of the quick and auto
// slots, or a notice when neither holds a whole record. 1 when the box was opened.
int Resume_Offer(void);
