// Movie playback. No movie decoder exists yet, so no movie ever opens; the game flow then runs
// its end-of-movie steps at once.
#include "player/movie/movie.h"

int Movie_Open(const char *) { return 0; }
int Movie_Step(void) { return 0; }
void Movie_Close(void) {}
