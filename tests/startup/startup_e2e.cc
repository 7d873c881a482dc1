// Start-up, console lines, exit statuses and signals of the real binary.

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace {

using namespace e2e;

// The text up to the address. Tests append the address themselves because on a terminal a colour
// code stands between the two.
const std::string kStarted = "\xe2\x87\xa8 http server started on ";

// Returns a listening descriptor that the caller must close, or -1 if the port can't be had. It
// serves both to take the port before a server starts and to show that it is free after one has
// ended.
int bindPort1337() {
  bringLoopbackUp();
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  // With IPV6_V6ONLY off the socket covers IPv4 as well. SO_REUSEADDR lets the bind succeed
  // although closed connections of an earlier test may still linger on the port.
  int off = 0, on = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(1337);
  a.sin6_addr = in6addr_any;
  // Binding alone would not hold the port: Linux lets two sockets that both set SO_REUSEADDR bind
  // the same port as long as neither listens.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(Startup, BannerThenStartedLineWithoutColourOnAPipe) {
  Server s;
  auto lines = s.outLines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");  // the banner's first line is empty
  EXPECT_NE(lines[4].find("v1.0.0"), std::string::npos) << "the logotype's last line ends with the version";
  EXPECT_EQ(lines[9], kStarted + "[::]:1337");
  EXPECT_EQ(s.out().find('\x1b'), std::string::npos);
  EXPECT_EQ(s.err(), "");
}

// The same output with stdout on a terminal: the codes are 31 red, 34 blue, 32 green and 0 for
// reset, and each coloured piece is closed by its own reset.
TEST(Startup, ColourOnATerminal) {
  Server::Options o;
  o.stdoutTerminal = true;
  Server s(o);
  std::string out = s.out();
  EXPECT_NE(out.find("\x1b[31mv1.0.0\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[34mhttps://"), std::string::npos) << out;
  EXPECT_NE(out.find(kStarted + "\x1b[32m[::]:1337\x1b[0m"), std::string::npos) << out;
}

TEST(Startup, PortTakenGivesBannerFatalLineAndStatusOne) {
  int held = bindPort1337();
  ASSERT_GE(held, 0);
  Server::Options o;
  // The started line never comes in this test, so waiting for it would not end well.
  o.waitForStart = false;
  Server s(o);
  // The port stays held until the server has ended. Closing it earlier could let the bind succeed.
  auto status = s.wait();
  ::close(held);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  auto lines = s.outLines();
  // Nine banner lines and the fatal line, which stands where the started line would be.
  ASSERT_EQ(lines.size(), 10u) << s.out();
  EXPECT_EQ(lines[0], "");
  const std::string& fatal = lines[9];
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(fatal.rfind("{\"time\":\"", 0), 0u) << fatal;
  // The time and the line number vary, so the expected text is cut around them: this piece ends
  // just before the number and the next begins just after it.
  EXPECT_NE(fatal.find("\",\"level\":\"FATAL\",\"prefix\":\"guestbook\",\"file\":\"main.cc\",\"line\":\""),
            std::string::npos) << fatal;
  EXPECT_NE(fatal.find("\",\"message\":\"listen tcp :1337: bind: address already in use\"}"), std::string::npos)
      << fatal;
  EXPECT_EQ(s.out().find(kStarted), std::string::npos);
  EXPECT_EQ(s.err(), "");
}

TEST(Startup, NoViewsEndsWithStatusTwoAndNothingOnStandardOutput) {
  Server::Options o;
  o.waitForStart = false;
  // Leaves "views" out of the server's working directory.
  o.copy = {"css", "images"};
  Server s(o);
  auto status = s.wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  EXPECT_EQ(s.out(), "");
  EXPECT_EQ(s.err().rfind("panic: ", 0), 0u) << s.err();
  // The socket was never opened: the port is free.
  int fd = bindPort1337();
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST(Signals, QuitDumpsConnectionsAndExitsWithTwo) {
  Server s;
  // More connections than the server has loops: the dump lists those of every loop.
  constexpr int kConnections = 40;
  std::vector<int> held;
  // Without "Connection: close" an HTTP/1.1 connection stays open after its answer, so all 40 are
  // still there when the signal arrives.
  for (int i = 0; i < kConnections; ++i) {
    int c = connectTo();
    ASSERT_GE(c, 0);
    held.push_back(c);
    ASSERT_TRUE(sendAll(c, "GET /nowhere HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    ASSERT_EQ(readResponse(c).status, 404);  // answered, so registered and still open
  }
  s.signal(SIGQUIT);
  auto status = s.wait();
  // Closed only after the process has ended, otherwise the dump could count fewer than 40.
  for (int c : held) ::close(c);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  const std::string err = s.err();
  EXPECT_NE(err.find("SIGQUIT"), std::string::npos) << err;
  EXPECT_NE(err.find("connections: " + std::to_string(kConnections) + " open"), std::string::npos) << err;
  int listed = 0;
  // Counts occurrences: stepping one past the start of each match keeps find from returning the
  // same one again.
  for (std::size_t at = 0; (at = err.find("connection 127.0.0.1:", at)) != std::string::npos; ++at) ++listed;
  EXPECT_EQ(listed, kConnections) << err;
}

TEST(Signals, TerminateEndsAtOnceByTheSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Server s;
    std::string before = s.out();
    s.signal(sig);
    auto status = s.wait();
    ASSERT_TRUE(status.has_value());
    // Tells death by the signal itself from a normal exit with some status.
    ASSERT_TRUE(WIFSIGNALED(*status)) << sig;
    EXPECT_EQ(WTERMSIG(*status), sig);
    EXPECT_EQ(s.out(), before) << "nothing is written on the way out";
  }
}

// A vanished reader of standard output ends the process by SIGPIPE at the next line written.
TEST(Signals, VanishedReaderOfStandardOutputEndsTheProcess) {
  // Starts the binary by hand, because the test must own the read end of the pipe to be able to
  // close it.
  bringLoopbackUp();
  char dirTemplate[] = "/tmp/guestbook-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  fs::path dir = dirTemplate;
  for (const char* d : {"views", "css", "images"})
    if (fs::exists(fs::path(GB_SOURCE_DIR) / d)) fs::copy(fs::path(GB_SOURCE_DIR) / d, dir / d, fs::copy_options::recursive);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::signal(SIGPIPE, SIG_IGN);  // the server restores the default whatever it inherits
    // _exit leaves the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(GB_BINARY, GB_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's write end is closed by now, so if the child dies early, read returns 0 and the
  // assertion fails instead of blocking.
  std::string seen;
  char buf[4096];
  while (seen.find("started on") == std::string::npos) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    seen.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // Nobody can read the pipe any more, so the log line of this request is the write that raises
  // SIGPIPE.
  Response r = roundTrip(get("/nowhere"));
  int status = 0;
  // Polls for about two seconds. While the child runs, waitpid returns 0 and status keeps its 0,
  // which the next test reads as "not signalled".
  for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
  if (!WIFSIGNALED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the server did not end by SIGPIPE";
  }
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  fs::remove_all(dir);
}

// Running out of file descriptors: the pauses double from 5ms to 1s, and start again at 5ms
// after a connection is accepted.
TEST(AcceptLoop, RetryPausesDoubleAndReset) {
  Server::Options o;
  // Twenty connections can't fit under a limit of 16 descriptors. The kernel completes them in the
  // listen queue, so connectTo can succeed before the server accepts.
  o.maxFiles = 16;
  Server s(o);
  std::vector<int> held;
  for (int i = 0; i < 20; ++i) {
    int fd = connectTo();
    if (fd >= 0) held.push_back(fd);
  }
  // Reaching this line takes pauses of 5+10+20+40+80 = 155ms.
  ASSERT_TRUE(s.waitForOut("retrying in 160ms", 10s)) << s.out();
  std::string out = s.out();
  const std::string prefix = "guestbook: http: Accept error: accept tcp [::]:1337: accept4: too many open files; retrying in ";
  std::size_t at = 0;
  // Each search starts where the last match was found, so the pauses must appear in this order.
  for (const char* pause : {"5ms\n", "10ms\n", "20ms\n", "40ms\n", "80ms\n", "160ms\n"}) {
    at = out.find(prefix + pause, at);
    ASSERT_NE(at, std::string::npos) << pause << " in " << out;
  }
  for (int fd : held) ::close(fd);
  held.clear();
  // Freed descriptors let the waiting connection in; fill the table again.
  std::this_thread::sleep_for(1200ms);
  // The sleep above outlasts the longest pause of 1s, so the loop has tried again. From this mark
  // on, only output of the second round is looked at.
  std::size_t mark = s.out().size();
  for (int i = 0; i < 20; ++i) {
    int fd = connectTo();
    if (fd >= 0) held.push_back(fd);
  }
  std::string later;
  for (int i = 0; i < 500 && later.find("retrying in 10ms") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    later = s.out().substr(mark);
  }
  EXPECT_NE(later.find(prefix + "5ms\n"), std::string::npos) << later;
  // The second round begins at 5ms again instead of carrying on from the pauses of the first.
  EXPECT_LT(later.find(prefix + "5ms\n"), later.find(prefix + "10ms\n")) << later;
  for (int fd : held) ::close(fd);
}

}  // namespace
