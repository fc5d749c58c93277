// Weak stand-ins for operations of the player that a module calls before the module that
// provides them exists. Whoever builds the real operation deletes its stand-in here.
//
// Each stand-in is marked weak and names, in a comment, the module that will provide it. A weak
// definition here keeps the linker from pulling the real one out of a static library unless
// that object is pulled in for another reason, so a stand-in left behind can hide the real
// operation: delete it in the same change that builds the real one. The stand-ins do the least
// that lets the player run (the system menu never opens, sound stays silent).
#include <cstdint>

