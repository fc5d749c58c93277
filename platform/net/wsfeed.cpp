// The WebSocket feed over libwebsockets. One service thread owns the server and every client;
// the game's thread only hands it texts through a small locked inbox and wakes it
// (lws_cancel_service), so a send costs the game one allocation and one wake-up whatever the
// clients do.
//
// Texts are shared, reference-counted blocks with the room libwebsockets needs in front
// (LWS_PRE). Each client has a queue of at most WSFEED_QUEUE_MESSAGES texts; a client that
// lets it overflow, or that has texts waiting and has taken none for WSFEED_STALL_MS when the
// next text comes, is closed.
// At most WSFEED_MAX_CLIENTS are served; the next is refused at the handshake. What clients
// send is read and thrown away. Stopping gives every client up to WSFEED_DRAIN_MS to take
// what is queued for it, then closes them.
#include <libwebsockets.h>
#include <signal.h>
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

#include "platform/textfeed.h"

// The kernel keeps at most WSFEED_SOCKET_BUFFER bytes for a client (it would otherwise grow
// its send buffer to megabytes for one that never reads).
enum { WSFEED_INBOX = 64, WSFEED_DRAIN_MS = 1000, WSFEED_RX_BUFFER = 4096,
       WSFEED_SOCKET_BUFFER = 64 * 1024 };

struct WsText {
  std::atomic<int> refs;
  size_t len;
  unsigned char data[1];  // LWS_PRE bytes, then the text
};

static uint64_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

static WsText *text_new(const char *utf8, size_t len) {
  WsText *t = (WsText *)malloc(sizeof(WsText) + LWS_PRE + len);
  if (!t) return nullptr;
  new (&t->refs) std::atomic<int>(1);
  t->len = len;
  memcpy(t->data + LWS_PRE, utf8, len);
  return t;
}

static WsText *text_ref(WsText *t) {
  if (t) t->refs.fetch_add(1);
  return t;
}

static void text_unref(WsText *t) {
  if (t && t->refs.fetch_sub(1) == 1) free(t);
}

// One client, in the per-session memory libwebsockets keeps for it (service thread only).
struct WsClient {
  struct lws *wsi;
  WsText *queue[WSFEED_QUEUE_MESSAGES];
  int head, count;
  int dropping;
  uint64_t since;  // ms: when the oldest text began to wait, or the last one went out
};

// Service-thread state.
static struct lws_context *s_context;
static WsClient *s_clients[WSFEED_MAX_CLIENTS];
static int s_client_count;
static WsText *s_current;  // the last text, sent first to a client that connects
static uint64_t s_stop_deadline;

// Shared with the game's thread.
static std::mutex s_lock;
static WsText *s_inbox[WSFEED_INBOX];
static int s_inbox_count;
static std::atomic<int> s_stopping, s_running, s_port, s_clients_now;
static std::thread s_thread;

// Said once per run: a reader's page that stopped taking text is worth knowing about.
static void say_dropped(void) {
  static int said;
  if (said) return;
  said = 1;
  fprintf(stderr, "player: text feed: a client that did not keep up was dropped\n");
}

static void drop(WsClient *c) {
  if (c->dropping) return;
  c->dropping = 1;
  say_dropped();
  lws_set_timeout(c->wsi, (enum pending_timeout)1, LWS_TO_KILL_ASYNC);
}

static void enqueue(WsClient *c, WsText *t) {
  if (c->dropping) return;
  if (c->count == WSFEED_QUEUE_MESSAGES) {  // too slow to follow the game
    drop(c);
    return;
  }
  c->queue[(c->head + c->count) % WSFEED_QUEUE_MESSAGES] = text_ref(t);
  if (c->count++ == 0) c->since = now_ms();
  lws_callback_on_writable(c->wsi);
}

static void forget(WsClient *c) {
  while (c->count > 0) {
    text_unref(c->queue[c->head]);
    c->head = (c->head + 1) % WSFEED_QUEUE_MESSAGES;
    c->count--;
  }
  for (int i = 0; i < s_client_count; i++)
    if (s_clients[i] == c) {
      s_clients[i] = s_clients[--s_client_count];
      break;
    }
  s_clients_now.store(s_client_count);
}

// Texts from the game, handed to every client.
static void take_inbox(void) {
  WsText *batch[WSFEED_INBOX];
  int n;
  {
    std::lock_guard<std::mutex> hold(s_lock);
    n = s_inbox_count;
    memcpy(batch, s_inbox, sizeof(WsText *) * (size_t)n);
    s_inbox_count = 0;
  }
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < s_client_count; k++) enqueue(s_clients[k], batch[i]);
    text_unref(s_current);
    s_current = batch[i];
  }
  // A client with texts waiting that took none for a long time is silent: it goes.
  uint64_t now = now_ms();
  for (int k = 0; k < s_client_count; k++) {
    WsClient *c = s_clients[k];
    if (c->count > 0 && now - c->since > WSFEED_STALL_MS) drop(c);
  }
}

static int write_next(WsClient *c) {
  if (c->count == 0) {
    if (s_stopping.load()) {
      lws_close_reason(c->wsi, LWS_CLOSE_STATUS_GOINGAWAY, nullptr, 0);
      return -1;
    }
    return 0;
  }
  // Only into a socket with room: libwebsockets would otherwise keep the rest of a text in
  // memory of its own, without bound, for a client that never reads.
  if (lws_send_pipe_choked(c->wsi) || lws_partial_buffered(c->wsi)) {
    lws_callback_on_writable(c->wsi);
    return 0;
  }
  WsText *t = c->queue[c->head];
  int w = lws_write(c->wsi, t->data + LWS_PRE, t->len, LWS_WRITE_TEXT);
  if (w < (int)t->len) return -1;
  text_unref(t);
  c->head = (c->head + 1) % WSFEED_QUEUE_MESSAGES;
  c->count--;
  c->since = now_ms();  // progress: the stall clock starts again for what still waits
  if (c->count || s_stopping.load()) lws_callback_on_writable(c->wsi);
  return 0;
}

static int feed_callback(struct lws *wsi, enum lws_callback_reasons reason, void *user, void *in,
                         size_t len) {
  WsClient *c = (WsClient *)user;
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return s_client_count >= WSFEED_MAX_CLIENTS || s_stopping.load() ? 1 : 0;
    case LWS_CALLBACK_ESTABLISHED:
      if (s_client_count >= WSFEED_MAX_CLIENTS) return -1;
      memset(c, 0, sizeof *c);
      c->wsi = wsi;
      {
        int size = WSFEED_SOCKET_BUFFER;
        setsockopt(lws_get_socket_fd(wsi), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      }
      s_clients[s_client_count++] = c;
      s_clients_now.store(s_client_count);
      if (s_current) enqueue(c, s_current);  // the page on screen first
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: return c ? write_next(c) : 0;
    case LWS_CALLBACK_RECEIVE: return 0;      // nothing a client sends is acted on
    case LWS_CALLBACK_CLOSED:
      if (c && c->wsi) forget(c);
      return 0;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      take_inbox();
      if (s_stopping.load())
        for (int k = 0; k < s_client_count; k++) lws_callback_on_writable(s_clients[k]->wsi);
      return 0;
    default: break;
  }
  return lws_callback_http_dummy(wsi, reason, user, in, len);
}

static const struct lws_protocols kProtocols[] = {
    {"text", feed_callback, sizeof(WsClient), WSFEED_RX_BUFFER, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

static void service(void) {
  int failed = 0;
  while (!s_stopping.load() || (!failed && s_client_count > 0 && now_ms() < s_stop_deadline)) {
    if (failed) {
      // The server cannot go on; the context stays until the game stops the feed, since the
      // game's thread still wakes it.
      struct timespec ts = {0, 20 * 1000000L};
      nanosleep(&ts, nullptr);
    } else if (lws_service(s_context, 0) < 0) {
      failed = 1;
      fprintf(stderr, "player: text feed: the server stopped working\n");
    }
  }
  lws_context_destroy(s_context);  // closes what is left
  s_context = nullptr;
  s_client_count = 0;
  s_clients_now.store(0);
  text_unref(s_current);
  s_current = nullptr;
}

// Whether a listening socket can be made at address:port: 1 yes, 0 the address is no
// numeric address of this machine, -1 the port is taken. Checked before the server is made,
// since a server that cannot bind leaves memory of libwebsockets behind.
static int can_listen(const char *address, int port) {
  struct sockaddr_storage ss;
  memset(&ss, 0, sizeof ss);
  socklen_t len;
  int family;
  if (inet_pton(AF_INET, address, &((struct sockaddr_in *)&ss)->sin_addr) == 1) {
    family = AF_INET;
    len = sizeof(struct sockaddr_in);
  } else if (inet_pton(AF_INET6, address, &((struct sockaddr_in6 *)&ss)->sin6_addr) == 1) {
    family = AF_INET6;
    len = sizeof(struct sockaddr_in6);
  } else {
    return 0;
  }
  ss.ss_family = (sa_family_t)family;
  if (family == AF_INET) ((struct sockaddr_in *)&ss)->sin_port = htons((uint16_t)port);
  else ((struct sockaddr_in6 *)&ss)->sin6_port = htons((uint16_t)port);
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as the server binds
  int r = bind(fd, (struct sockaddr *)&ss, len) == 0 ? 1 : errno == EADDRINUSE ? -1 : 0;
  close(fd);
  return r;
}

static void log_line(int level, const char *line) {
  if (level & LLL_ERR) fprintf(stderr, "player: text feed: %s", line);
}

int WsFeed_Start(const char *address, int port) {
  if (s_running.load()) return 1;
  if (!address || !*address || port < 0 || port > 65535) {
    fprintf(stderr, "player: text feed: no address to listen on\n");
    return 0;
  }
  int can = can_listen(address, port);
  if (can <= 0) {
    if (can < 0)
      fprintf(stderr, "player: text feed: cannot listen on %s port %d: it is in use; the feed is off\n",
              address, port);
    else
      fprintf(stderr, "player: text feed: %s is not a numeric address of this machine; the feed is off\n",
              address);
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  lws_set_log_level(LLL_ERR, log_line);
  struct lws_context_creation_info info;
  memset(&info, 0, sizeof info);
  info.port = port;
  info.iface = address;
  info.protocols = kProtocols;
  info.gid = -1;
  info.uid = -1;
  info.timeout_secs = 5;  // a handshake that does not finish in time is closed
  info.max_http_header_data = 4096;
  info.options = LWS_SERVER_OPTION_VALIDATE_UTF8;
  if (!strchr(address, ':')) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
  s_stopping.store(0);
  s_inbox_count = 0;
  s_context = lws_create_context(&info);
  struct lws_vhost *vh = s_context ? lws_get_vhost_by_name(s_context, "default") : nullptr;
  int listen_port = vh ? lws_get_vhost_listen_port(vh) : -1;
  if (!s_context || listen_port <= 0) {
    fprintf(stderr, "player: text feed: cannot listen on %s port %d\n", address, port);
    if (s_context) lws_context_destroy(s_context);
    s_context = nullptr;
    return 0;
  }
  s_port.store(listen_port);
  s_running.store(1);
  s_thread = std::thread(service);
  return 1;
}

int WsFeed_Port(void) { return s_running.load() ? s_port.load() : 0; }
int WsFeed_Clients(void) { return s_clients_now.load(); }

void WsFeed_Send(const char *utf8, size_t len) {
  if (!s_running.load() || !utf8) return;
  WsText *t = text_new(utf8, len);
  if (!t) return;
  {
    std::lock_guard<std::mutex> hold(s_lock);
    if (s_inbox_count == WSFEED_INBOX) {  // the service thread is far behind: the oldest goes
      text_unref(s_inbox[0]);
      memmove(s_inbox, s_inbox + 1, sizeof(WsText *) * (WSFEED_INBOX - 1));
      s_inbox_count--;
    }
    s_inbox[s_inbox_count++] = t;
  }
  lws_cancel_service(s_context);
}

void WsFeed_Stop(void) {
  if (!s_running.load()) return;
  s_stop_deadline = now_ms() + WSFEED_DRAIN_MS;
  s_stopping.store(1);
  lws_cancel_service(s_context);
  s_thread.join();
  std::lock_guard<std::mutex> hold(s_lock);
  for (int i = 0; i < s_inbox_count; i++) text_unref(s_inbox[i]);
  s_inbox_count = 0;
  s_running.store(0);
  s_port.store(0);
}
