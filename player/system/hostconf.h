// Host settings: what the desktop port remembers beside the game's own settings (window size
// or scale, fullscreen, scale mode, panel rotation, audio device, auto-mode pause, confirmations), as key = value lines in
// player.conf under the user's config folder. tovan.sav stays the home of the game's settings.
//
// Every key has a default in the table of hostconf.cpp; a missing file gives the defaults, a
// line that is not "key = value" with a known key and a valid value is ignored (one line on
// stderr for the whole file), and saving writes every key through a temporary file.
#pragma once

// The keys, one per setting. Integer keys hold decimal values within the table's range.
#define HOSTCONF_SCALE "scale"                    // 0: largest integer scale that fits; 1..16 exact
#define HOSTCONF_WINDOW_WIDTH "window_width"      // last window size in screen pixels, 0 = none
#define HOSTCONF_WINDOW_HEIGHT "window_height"
#define HOSTCONF_FULLSCREEN "fullscreen"          // 0 or 1
#define HOSTCONF_AUDIO_DEVICE "audio_device"      // text; empty = the system's default device
#define HOSTCONF_AUDIO_AHEAD_MS "audio_ahead_ms"  // sound mixed ahead of the device, 0 = 20 ms
#define HOSTCONF_AUTO_PAUSE_MS "auto_pause_ms"    // auto mode: pause after a page, base part
#define HOSTCONF_AUTO_PAUSE_PER_CHAR_MS "auto_pause_per_char_ms"  // and per character shown
#define HOSTCONF_CONFIRM_OVERWRITE "confirm_overwrite"  // ask before saving over a used slot
#define HOSTCONF_CONFIRM_TITLE "confirm_title"          // ask before going back to the title
#define HOSTCONF_CONFIRM_QUIT "confirm_quit"            // ask before quitting
#define HOSTCONF_SCALE_MODE "scale_mode"  // integer (default), fit or stretch; F8 cycles them
#define HOSTCONF_ROTATE "rotate"          // 0, 90, 180 or 270: the picture turned clockwise
#define HOSTCONF_TEXT_FEED "text_feed"                  // the WebSocket feed of the text: on / off
#define HOSTCONF_TEXT_FEED_ADDRESS "text_feed_address"  // numeric address it listens on
#define HOSTCONF_TEXT_FEED_PORT "text_feed_port"        // its port (0: any free one)
#define HOSTCONF_PAUSE_IN_BACKGROUND "pause_in_background"  // 1: the game and its sound stop
                                                            // while another program is in front
#define HOSTCONF_PAD_LAYOUT "pad_layout"  // "xbox" or "nintendo" (A with B, X with Y swapped)
// The keys and pad inputs of each input action (platform/actions.h): "key_" and "pad_" before
// the action's name, a list of names separated by commas.
#define HOSTCONF_KEY_PREFIX "key_"
#define HOSTCONF_PAD_PREFIX "pad_"

// Reads the file (HostConf_Path). Always succeeds: what cannot be read stays at its default.
void HostConf_Load(void);
// Writes every key with its current value. 1 on success.
int HostConf_Save(void);
// Back to the defaults in memory (the file is untouched).
void HostConf_Reset(void);

// Keys of range 0..1 also take on / off, yes / no, true / false.

// Current value; an unknown key gives "" / fallback.
const char *HostConf_Get(const char *key);
int HostConf_GetInt(const char *key);
// Sets a known key; an integer outside its range is clamped, text is cut at 255 bytes and may
// not hold a line break. 1 when the key is known.
int HostConf_Set(const char *key, const char *value);
int HostConf_SetInt(const char *key, int value);

// Host path of the file: $XDG_CONFIG_HOME/tovan/player.conf by default. Tests point it
// elsewhere; null returns to the default.
void HostConf_SetPath(const char *host_path);
const char *HostConf_Path(void);
