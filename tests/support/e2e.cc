/*
 * Runs the server program as a child process and talks to it over loopback TCP for end-to-end
 * tests. Constructing a Server fills a temporary directory, starts the binary in it and, if asked,
 * waits for its start message; destruction ends the child and removes the directory. Background
 * threads collect piped output into buffers under a lock, and the waiting methods poll those
 * buffers. The socket helpers send raw bytes and split the replies into responses. Bytes read
 * beyond one response are kept under the descriptor's number, so that the next read on that socket
 * begins with them.
 */
#include "tests/support/e2e.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

// The reader threads hold pointers to the strings and the lock, so this object has to outlive
// them: join both before deleting it.
struct Server::Pipes {
  mutable std::mutex lock;
  std::string out, err;
  std::thread outReader, errReader;
  /// The file standard output goes to, when it is one; out() reads it.
  fs::path outFile;
};

namespace {

// Takes over fd and closes it at the end. The lock is taken after read returns, so a reader
// waiting for output doesn't block out() or err(). On a terminal, read fails once the other side
// is closed, which ends the loop just as end of file does on a pipe.
void drain(int fd, std::string* into, std::mutex* lock) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> hold(*lock);
    into->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
}

}  // namespace

// A new network namespace starts with its loopback interface down, and connections to it would
// fail. The socket is just a handle for the ioctl calls. Failure is ignored, as changing the flag
// needs privileges the caller may lack.
void bringLoopbackUp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP)) {
    ifr.ifr_flags |= IFF_UP;
    ::ioctl(fd, SIOCSIFFLAGS, &ifr);
  }
  ::close(fd);
}

Server::Server() : Server(Options{}) {}

Server::Server(Options options) : pipes_(new Pipes) {
  bringLoopbackUp();
  // mkdtemp overwrites the six X characters in place, so it needs a writable string, which then
  // holds the real name.
  std::string tmpl = (options.tempRoot / "guestbook-e2e-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + options.tempRoot.string());
  dir_ = tmpl;
  for (const auto& d : options.copy) {
    fs::path from = options.fixtureRoot / d;
    if (fs::exists(from)) fs::copy(from, dir_ / d, fs::copy_options::recursive);
  }
  if (options.prepare) options.prepare(dir_);

  int outPipe[2], errPipe[2];
  int master = -1, slave = -1;
  // The close-on-exec flag isn't copied by dup2: the child keeps descriptors 1 and 2 across exec,
  // while the original pipe ends close.
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.stdoutTerminal) {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    outPipe[0] = master;
    outPipe[1] = slave;
  } else if (options.stdoutFile) {
    // The file lies beside the working directory, not in it, so the server doesn't find it among
    // its own files and the destructor removes it separately. The -1 below means that no reader
    // thread is started.
    pipes_->outFile = dir_.string() + ".stdout";
    outPipe[0] = -1;
    outPipe[1] = ::open(pipes_->outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outPipe[1] < 0) throw std::runtime_error("cannot create " + pipes_->outFile.string());
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Made before the fork, so that the child doesn't have to allocate: another thread of the test
  // process could have held the allocator's lock at that moment.
  std::string binary = GB_BINARY;
  std::string workdir = dir_.string();
  std::optional<int> maxFiles = options.maxFiles;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    // _exit skips the exit handlers and stream buffers inherited from the test process. 127 is the
    // shell's usual code for a command that could not be run.
    if (::chdir(workdir.c_str()) != 0) ::_exit(127);
    if (maxFiles) {
      // Soft and hard limit are equal, so an unprivileged server cannot raise its own limit again.
      rlimit lim{static_cast<rlim_t>(*maxFiles), static_cast<rlim_t>(*maxFiles)};
      ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    // Start from default signal dispositions and an empty mask, whatever the test runner has.
    sigset_t none;
    // The signal mask survives exec, so a signal blocked in the runner would otherwise stay
    // blocked in the server.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent has closed its write ends by now. A reader gets end of file only when nobody holds
  // one any more, so with them open the joins would hang.
  if (outPipe[0] >= 0) pipes_->outReader = std::thread(drain, outPipe[0], &pipes_->out, &pipes_->lock);
  pipes_->errReader = std::thread(drain, errPipe[0], &pipes_->err, &pipes_->lock);
  if (options.waitForStart && !waitForOut("http server started on", 15s)) {
    std::string why = "server did not start; stdout: " + out() + " stderr: " + err();
    this->~Server();
    throw std::runtime_error(why);
  }
}

// The order matters: the child is ended first, since the readers stop only when its output closes,
// then they are joined. After that nothing else touches the buffers, so they can be searched
// without the lock and freed.
Server::~Server() {
  if (!pipes_) return;
#if defined(__SANITIZE_ADDRESS__)
  // A sanitizer build's server checks for leaks when SIGQUIT ends it, so a started server is
  // ended that way: every test's traffic gets its leak check.
  if (pid_ > 0 && !reaped_ && out().find("http server started") != std::string::npos) {
    ::kill(pid_, SIGQUIT);
    // If the server hasn't ended after 20 seconds, reaped_ is still false and the SIGKILL below
    // finishes it.
    wait(20s);
  }
#endif
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  if (pipes_->outReader.joinable()) pipes_->outReader.join();
  if (pipes_->errReader.joinable()) pipes_->errReader.join();
  // A sanitizer build's server reports memory errors, undefined behaviour and (on SIGQUIT) leaks
  // on standard error; any such report fails the test that ran it.
  for (std::string_view report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error: "})
    if (pipes_->err.find(report) != std::string::npos) {
      ADD_FAILURE() << "the server reported:\n" << pipes_->err;
      break;
    }
  // The overloads that take an error code don't throw, so a failed removal cannot throw out of the
  // destructor.
  std::error_code ec;
  if (!pipes_->outFile.empty()) fs::remove(pipes_->outFile, ec);
  delete pipes_;
  pipes_ = nullptr;
  fs::remove_all(dir_, ec);
}

// In file mode the whole file is read again on every call, without the lock, because no reader
// thread writes to a buffer.
std::string Server::out() const {
  if (!pipes_->outFile.empty()) {
    std::ifstream in(pipes_->outFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::lock_guard<std::mutex> hold(pipes_->lock);
  return pipes_->out;
}

std::string Server::err() const {
  std::lock_guard<std::mutex> hold(pipes_->lock);
  return pipes_->err;
}

// Only lines ended by a newline count: "a\nb" gives just "a", so a half-written line isn't taken
// for a whole one.
std::vector<std::string> Server::outLines() const {
  std::vector<std::string> lines;
  std::string text = out();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) break;
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Searches the output from the server's start, so text printed before the call matches at once.
// The check after the loop catches what came during the last sleep and gives a zero timeout one
// try.
bool Server::waitForOut(std::string_view text, std::chrono::milliseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (out().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(5ms);
  }
  return out().find(text) != std::string::npos;
}

bool Server::waitForLines(std::size_t n, std::chrono::milliseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (outLines().size() >= n) return true;
    std::this_thread::sleep_for(5ms);
  }
  return outLines().size() >= n;
}

// Once the child is reaped, its number may belong to another process, so no signal is sent then.
void Server::signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

// Returns the raw waitpid status, to be read with WIFEXITED and its relatives, or nothing on
// timeout. Later calls return the stored status, because a child can be reaped only once.
std::optional<int> Server::wait(std::chrono::milliseconds timeout) {
  if (reaped_) return status_;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // Let the readers collect the last output.
      if (pipes_->outReader.joinable()) pipes_->outReader.join();
      if (pipes_->errReader.joinable()) pipes_->errReader.join();
      return status_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// Returns a connected socket that the caller must close, or -1.
int connectTo(bool ipv6, int port) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  if (ipv6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the test process. A short write is normal, and the loop sends the rest.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

// Reads more bytes into `buf`; false on close, error or timeout.
bool readMore(int fd, std::string& buf, std::chrono::steady_clock::time_point until) {
  for (;;) {
    // Worked out again on each pass, so an interrupted poll doesn't extend the deadline. Less than
    // a millisecond rounds down to zero and counts as a timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
    return true;
  }
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Bytes read past the end of a response, kept per socket for the next readResponse.
std::mutex leftoverLock;
// The key is the bare descriptor number, which the system gives out again after a close. Whoever
// closes a socket should take its leftover first, as roundTrip does.
std::vector<std::pair<int, std::string>> leftovers;

std::string takeLeftover(int fd) {
  std::lock_guard<std::mutex> hold(leftoverLock);
  for (auto it = leftovers.begin(); it != leftovers.end(); ++it)
    if (it->first == fd) {
      std::string s = std::move(it->second);
      leftovers.erase(it);
      return s;
    }
  return {};
}

void putLeftover(int fd, std::string s) {
  if (s.empty()) return;
  std::lock_guard<std::mutex> hold(leftoverLock);
  leftovers.emplace_back(fd, std::move(s));
}

}  // namespace

// A timeout and a close look the same to the caller: both return what has arrived so far.
std::string readUntilClose(int fd, std::chrono::milliseconds timeout) {
  std::string buf = takeLeftover(fd);
  auto until = std::chrono::steady_clock::now() + timeout;
  while (readMore(fd, buf, until)) {
  }
  return buf;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

int Response::headerCount(std::string_view name) const {
  int c = 0;
  for (const auto& h : headers)
    if (iequals(h.first, name)) ++c;
  return c;
}

// One deadline covers the whole response. If the head doesn't arrive in full, just raw is filled.
Response readResponse(int fd, bool headRequest, std::chrono::milliseconds timeout) {
  Response r;
  std::string buf = takeLeftover(fd);
  auto until = std::chrono::steady_clock::now() + timeout;
  std::size_t headEnd;
  while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos)
    if (!readMore(fd, buf, until)) {
      r.raw = buf;
      return r;
    }
  std::string head = buf.substr(0, headEnd);
  std::size_t pos = head.find("\r\n");
  r.statusLine = head.substr(0, pos);
  // In "HTTP/1.1 200 OK" the code starts at offset 9, so twelve characters are needed to hold its
  // three digits.
  if (r.statusLine.size() >= 12) r.status = std::atoi(r.statusLine.substr(9, 3).c_str());
  while (pos != std::string::npos) {
    // pos stands on the line break before a header. The head was cut ahead of the blank line, so
    // its last header has no break after it: next is npos, substr takes the rest and the loop
    // ends.
    std::size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = next;
  }
  std::size_t bodyStart = headEnd + 4;
  // These responses have no body whatever their headers say. A HEAD reply may carry the
  // Content-Length of a GET, and waiting for those bytes would run into the timeout.
  bool noBody = headRequest || (r.status >= 100 && r.status < 200) || r.status == 204 || r.status == 304;
  auto te = r.header("Transfer-Encoding");
  auto cl = r.header("Content-Length");
  std::size_t end = bodyStart;
  if (noBody) {
    r.complete = true;
  } else if (te && iequals(*te, "chunked")) {
    r.chunked = true;
    std::size_t at = bodyStart;
    // For "5\r\nhello\r\n0\r\n\r\n", counted from the body's start, the first size line moves at
    // to 3 and the data with its line break to 10. The zero chunk moves it to 13 and the empty
    // line to 15. strtoul stops at the first character that isn't a hex digit, so a chunk
    // extension after ";" is ignored.
    for (;;) {
      std::size_t lineEnd;
      while ((lineEnd = buf.find("\r\n", at)) == std::string::npos)
        if (!readMore(fd, buf, until)) goto done;
      std::size_t size = std::strtoul(buf.substr(at, lineEnd - at).c_str(), nullptr, 16);
      at = lineEnd + 2;
      if (size == 0) {
        while (buf.find("\r\n", at) == std::string::npos)
          if (!readMore(fd, buf, until)) goto done;
        at = buf.find("\r\n", at) + 2;  // trailers are not expected: the empty line
        r.complete = true;
        break;
      }
      while (buf.size() < at + size + 2)
        if (!readMore(fd, buf, until)) goto done;
      r.body += buf.substr(at, size);
      at += size + 2;
    }
  done:
    // After a jump here complete is still false, and the body holds the chunks that arrived whole.
    end = at;
  } else if (cl) {
    std::size_t n = std::strtoull(cl->c_str(), nullptr, 10);
    while (buf.size() < bodyStart + n)
      if (!readMore(fd, buf, until)) break;
    r.body = buf.substr(bodyStart, n);
    // When the connection ends early, the body keeps what came and complete is false.
    r.complete = buf.size() >= bodyStart + n;
    end = std::min(buf.size(), bodyStart + n);
  } else {
    // With neither header, the body's end is the end of the connection.
    while (readMore(fd, buf, until)) {
    }
    r.body = buf.substr(bodyStart);
    r.complete = true;
    end = buf.size();
  }
  if (end > buf.size()) end = buf.size();
  r.raw = buf.substr(0, end);
  putLeftover(fd, buf.substr(end));
  return r;
}

Response roundTrip(std::string_view raw, bool headRequest) {
  int fd = connectTo();
  if (fd < 0) return {};
  sendAll(fd, raw);
  Response r = readResponse(fd, headRequest);
  // Drops bytes beyond the response, or the next socket with this number would start with them.
  takeLeftover(fd);
  ::close(fd);
  return r;
}

// extraHeaders must be whole lines, each with its own "\r\n", because the next header follows
// directly.
std::string get(std::string_view target, std::string_view extraHeaders) {
  std::string r = "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n";
  r += extraHeaders;
  r += "Connection: close\r\n\r\n";
  return r;
}

// For "VmRSS:    1234 kB" stol skips the blanks and stops at the unit, giving 1234. The colon in
// the key keeps a field from matching a longer name that starts the same way. The result is -1 if
// the process or the field isn't there.
long procStatusKiB(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line, key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  return -1;
}

}  // namespace e2e
