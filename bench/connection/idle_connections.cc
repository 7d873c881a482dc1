// Holds many idle keep-alive connections to the server and reports its resident memory per
// connection. Each connection sends one request and reads its answer first, so it is a served
// keep-alive connection, not one still waiting to be accepted.
// Usage: idle_connections SERVER_PID [connections, default 10000] [port, default 1337]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// VmRSS of `pid` in KiB, from /proc.
long residentKiB(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

const char kRequest[] = "GET /nowhere HTTP/1.1\r\nHost: bench\r\n\r\n";

// Sends the request and reads until the answer's end (its JSON body ends in a newline).
bool oneRequest(int fd) {
  if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kRequest - 1)) return false;
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos || got.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SERVER_PID [connections] [port]\n", argv[0]);
    return 2;
  }
  long pid = std::strtol(argv[1], nullptr, 10);
  int count = argc > 2 ? std::atoi(argv[2]) : 10000;
  int port = argc > 3 ? std::atoi(argv[3]) : 1337;

  // Warm up: the server's threads, pools and caches come to their working size first.
  for (int round = 0; round < 4; ++round) {
    std::vector<int> warm;
    for (int i = 0; i < 256; ++i) {
      int fd = connectTo(port);
      if (fd >= 0 && oneRequest(fd)) warm.push_back(fd);
      else if (fd >= 0) ::close(fd);
    }
    for (int fd : warm) ::close(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long before = residentKiB(pid);

  std::vector<int> held;
  held.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    int fd = connectTo(port);
    if (fd < 0) {
      std::fprintf(stderr, "connect %d failed\n", i);
      break;
    }
    if (!oneRequest(fd)) {
      std::fprintf(stderr, "request on connection %d failed\n", i);
      ::close(fd);
      break;
    }
    held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = residentKiB(pid);
  double perConnection = held.empty() ? 0 : (after - before) * 1024.0 / static_cast<double>(held.size());
  std::printf("idle connections: %zu held; server resident memory %ld KiB before, %ld KiB after: %.0f bytes "
              "(%.2f KiB) per idle connection (target: at most 4 KiB)\n",
              held.size(), before, after, perConnection, perConnection / 1024.0);
  for (int fd : held) ::close(fd);
  return held.size() == static_cast<std::size_t>(count) ? 0 : 1;
}
