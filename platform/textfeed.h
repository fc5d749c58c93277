// Text for reading aids outside the player: a stream of lines written to a file, a FIFO or
// standard output, and a WebSocket server that sends each text to every connected client.
// Neither ever blocks or slows the caller: the stream writes without waiting and drops what
// the reader has no room for; the server runs on a thread of its own with a bounded queue per
// client and drops a client that does not keep up.
#pragma once
#include <cstddef>

// ---- Line stream --------------------------------------------------------------------------
// Opens the stream at a host path ("-" = standard output). A FIFO is opened without waiting
// for a reader. 1 on success; on 0 a line on stderr says why.
int LineOut_Open(const char *host_path);
// Writes one line (the caller ends it with '\n'). 1 when it went out whole or its rest waits
// for room; 0 when it was dropped (the first drop is said once on stderr).
int LineOut_Write(const char *line, size_t len);
int LineOut_IsOpen(void);
void LineOut_Close(void);

// ---- WebSocket feed -----------------------------------------------------------------------
enum {
  WSFEED_MAX_CLIENTS = 32,           // more are refused
  WSFEED_QUEUE_MESSAGES = 64,        // per client; one more and the client is dropped
  WSFEED_STALL_MS = 5000,            // a client with texts waiting that takes none this long
  WSFEED_DEFAULT_PORT = 6677,
};
// Starts serving on address:port (a numeric IPv4 or IPv6 address; port 0 takes a free one).
// 1 on success; on 0 a line on stderr says why and nothing listens.
int WsFeed_Start(const char *address, int port);
// The port listened on, 0 when not running.
int WsFeed_Port(void);
// Sends a text message (UTF-8) to every client. It also becomes the text a client that
// connects later receives first.
void WsFeed_Send(const char *utf8, size_t len);
// Clients connected now (tests).
int WsFeed_Clients(void);
void WsFeed_Stop(void);
