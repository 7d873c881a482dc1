// The listening socket and the accept loop.
#include "server/http1/listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/http1/asio_compat.h"
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "logging/text_forms.h"
#include "server/http1/sys_error.h"

namespace web {
namespace {

constexpr int kDefaultBacklog = 128;

int somaxconn() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  long v = 0;
  // A file that cannot be read, or a value outside 1 to 65535, leads to the default.
  if (in >> v && v > 0 && v <= 65535) return static_cast<int>(v);
  return kDefaultBacklog;
}

// Whether an IPv6 socket with IPv6-only off can take IPv4 clients: bind one to ::ffff:127.0.0.1.
bool supportsMappedIpv4() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int off = 0;
  bool ok = ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0;
  if (ok) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
    // The port stays 0, so the kernel picks a free one and the probe cannot collide with a port in
    // use.
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ::close(fd);
  return ok;
}

// Creating the socket is the whole test; nothing is bound.
bool hasIpv4() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

// Binds the wildcard address, with the port taken from behind the last colon. `out` is written
// only on success, and its descriptor is then the caller's to close.
Error openListeningSocket(std::string_view address, ListeningSocket& out) {
  std::string prefix = "listen tcp " + std::string(address) + ": ";
  auto colon = address.rfind(':');
  std::string_view portText = colon == std::string_view::npos ? address : address.substr(colon + 1);
  int port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9' || port > 65535) return Error(prefix + "invalid port");
    port = port * 10 + (c - '0');
  }
  // IPv4 alone is chosen only when mapped addresses fail and the host does have IPv4.
  bool dual = supportsMappedIpv4() || !hasIpv4();
  int fd = ::socket(dual ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(prefix + "socket: " + systemReason(errno));
  auto fail = [&](const char* call) {
    // Saved first, since close() may overwrite errno.
    int err = errno;
    ::close(fd);
    return Error(prefix + call + ": " + systemReason(err));
  };
  int on = 1, off = 0;
  // Has to come before bind(), after which the option can no longer be changed.
  if (dual && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return fail("setsockopt");
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail("setsockopt");
  int rc;
  if (dual) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) return fail("bind");
  if (::listen(fd, somaxconn()) != 0) return fail("listen");
  out.fd = fd;
  out.ipv6 = dual;
  out.bound = (dual ? "[::]:" : "0.0.0.0:") + std::to_string(port);
  return {};
}

namespace {

// Failures after which accepting is retried after a pause.
bool isTemporary(const std::error_code& ec) {
  // Running out of descriptors can pass once other connections close, so these do not end the
  // accept loop.
  int v = ec.value();
  return v == EMFILE || v == ENFILE || v == ETIMEDOUT || v == ECONNRESET;
}

// No failures at all: the loop waits again and writes nothing.
bool isIgnorable(const std::error_code& ec) {
  int v = ec.value();
  return v == EINTR || v == EAGAIN || v == EWOULDBLOCK || v == ECONNABORTED || v == EPROTO;
}

std::string pauseText(std::chrono::milliseconds pause) {
  std::string out;
  logging::appendDurationText(out, pause);
  return out;
}

// Keep-alive with a 180 s idle time, 15 s interval and 9 probes; no-delay. Only switching
// keep-alive on may fail the accept.
bool tuneConnection(int fd) {
  // On false, errno still holds the reason, and the caller reads it.
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return false;
  // A silent peer is given up after about 180 + 9 * 15 = 315 seconds.
  int idle = 180, interval = 15, count = 9;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

}  // namespace

// `acceptor` and `errorLog` are references used across suspensions, so both must outlive the
// coroutine; the other arguments live in its frame.
asio::awaitable<Error> acceptConnections(asio::ip::tcp::acceptor& acceptor, std::string bound,
                                         const logging::ErrorLog& errorLog, LoopChooser chooseLoop,
                                         ConnectionStarter start) {
  const std::string label = "accept tcp " + std::string(bound) + ": accept4: ";
  using namespace std::chrono;
  milliseconds pause{0};
  // Made before the first accept: setting up the timer machinery later, with the descriptor
  // table full, would fail just when the pause is needed.
  asio::steady_timer timer(acceptor.get_executor());
  for (;;) {
    // The loop is chosen anew for each attempt, also after one that failed.
    auto [ec, socket] = co_await acceptor.async_accept(chooseLoop(), kAsTuple);
    if (!ec && !tuneConnection(socket.native_handle())) {
      // A socket that cannot be tuned is handled like a failed accept, so the same tests below
      // decide between retry and end. errno is read before close() can change it.
      ec = std::error_code(errno, std::system_category());
      socket.close();
    }
    if (ec) {
      // Leaves `pause` as it is, so such an event does not break a row of temporary failures.
      if (isIgnorable(ec)) continue;
      if (!isTemporary(ec)) co_return Error(label + systemReason(ec.value()));
      // Successive failures wait 5, 10, 20 and so on to 640 ms, then 1000 ms, as 1280 is over the
      // bound.
      pause = pause == milliseconds{0} ? milliseconds{5} : std::min(pause * 2, milliseconds{1000});
      errorLog.write("http: Accept error: " + label + systemReason(ec.value()) + "; retrying in " + pauseText(pause));
      timer.expires_after(pause);
      // The result of the wait is not looked at: however it ends, the next step is another accept.
      co_await timer.async_wait(kAsTuple);
      continue;
    }
    // Only a connection that was accepted and tuned ends the row, so the next failure starts at 5
    // ms again.
    pause = milliseconds{0};
    start(std::move(socket));
  }
}

}  // namespace web
