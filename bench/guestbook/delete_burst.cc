// Sends one DELETE request on each of N connections at the same moment and reports how long
// it takes until every answer is in. The delete route waits one second before it answers, so
// with the waits running side by side the whole burst takes little more than one second.
//
// Before the burst it adds as many entries as there are connections, one POST each, and then
// deletes entries first id, first id + 1, ... (on a fresh server the added entries are 3, 4, ...).
//
// Usage: delete_burst [connections] [first id]   (defaults: 1000 connections, id 3)

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Conn {
  int fd = -1;
  std::string in;
  bool done = false;
  int status = 0;
};

int connectLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(1337);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// True once `in` holds a whole answer (these answers always carry Content-Length).
bool complete(Conn& c) {
  std::size_t head = c.in.find("\r\n\r\n");
  if (head == std::string::npos) return false;
  c.status = std::atoi(c.in.c_str() + 9);
  std::size_t length = 0;
  std::size_t at = c.in.find("Content-Length: ");
  if (at != std::string::npos && at < head) length = std::strtoul(c.in.c_str() + at + 16, nullptr, 10);
  return c.in.size() >= head + 4 + length;
}

// Adds one entry with a POST on a connection of its own and reads the answer to its end.
bool addEntry(int i) {
  int fd = connectLoopback();
  if (fd < 0) return false;
  std::string body = "name=guest+" + std::to_string(i) + "&message=hello";
  std::string req = "POST /guestbook HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  bool ok = ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
  char buf[4096];
  while (ok && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  long long firstId = argc > 2 ? std::atoll(argv[2]) : 3;

  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);

  for (int i = 0; i < n; ++i)
    if (!addEntry(i)) {
      std::fprintf(stderr, "adding entry %d failed\n", i);
      return 1;
    }

  std::vector<Conn> conns(n);
  for (int i = 0; i < n; ++i) {
    conns[i].fd = connectLoopback();
    if (conns[i].fd < 0) {
      std::fprintf(stderr, "connection %d failed: %s\n", i, std::strerror(errno));
      return 1;
    }
  }

  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    std::string req = "DELETE /guestbook/" + std::to_string(firstId + i) +
                      " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    if (::send(conns[i].fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
      std::fprintf(stderr, "send failed on connection %d\n", i);
      return 1;
    }
  }

  int left = n;
  std::vector<pollfd> pfds(n);
  char buf[4096];
  while (left > 0) {
    for (int i = 0; i < n; ++i) pfds[i] = {conns[i].done ? -1 : conns[i].fd, POLLIN, 0};
    if (::poll(pfds.data(), pfds.size(), 30000) <= 0) {
      std::fprintf(stderr, "timed out with %d answers missing\n", left);
      return 1;
    }
    for (int i = 0; i < n; ++i) {
      if (conns[i].done || !(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::recv(conns[i].fd, buf, sizeof buf, 0);
      if (got > 0) conns[i].in.append(buf, static_cast<std::size_t>(got));
      if (got <= 0 || complete(conns[i])) {
        conns[i].done = true;
        --left;
      }
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::map<int, int> byStatus;
  for (auto& c : conns) {
    ++byStatus[c.status];
    ::close(c.fd);
  }
  std::printf("delete burst: %d DELETE requests on %d connections answered in %.3f s wall time (", n, n, seconds);
  bool first = true;
  for (auto [status, count] : byStatus) {
    std::printf("%s%d x %d", first ? "" : ", ", count, status);
    first = false;
  }
  std::printf(")\n");
  return 0;
}
