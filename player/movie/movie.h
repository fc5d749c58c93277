// Movie playback: full-screen movies with sound, each a file "<NAME>.DMV" in the game folder.
// Playback is not built yet: Movie_Open fails for every file, so the script goes on as after
// a movie that could not be opened.
#pragma once

// Opens the movie at path (Shift-JIS) and starts it; 1 when it plays.
int Movie_Open(const char *path);
// Advances the playing movie; 1 while it still runs.
int Movie_Step(void);
// Stops and closes the movie (nothing when none is open).
void Movie_Close(void);
