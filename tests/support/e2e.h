#pragma once
// End-to-end test support: runs the real server binary in a temporary working directory and
// speaks raw HTTP to it over loopback.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// The started server process.
class Server {
 public:
  struct Options {
    /// Folders copied from `fixtureRoot` into the working directory.
    std::vector<std::string> copy = {"views", "css", "images"};
    /// Where the folders come from; the repository root by default.
    fs::path fixtureRoot = GB_SOURCE_DIR;
    /// Runs on the working directory before the server starts (write fixture files here).
    std::function<void(const fs::path&)> prepare;
    /// Wait for the started line before the constructor returns.
    bool waitForStart = true;
    /// Give the server a pseudo-terminal as standard output instead of a pipe.
    bool stdoutTerminal = false;
    /// Give the server a regular file as standard output instead of a pipe.
    bool stdoutFile = false;
    /// Limit on open file descriptors of the server process (RLIMIT_NOFILE), when set.
    std::optional<int> maxFiles;
    /// The folder in which the working directory is made (another file system, say).
    fs::path tempRoot = "/tmp";
  };

  Server();
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// The working directory of the server.
  const fs::path& dir() const { return dir_; }
  pid_t pid() const { return pid_; }
  /// Everything the server wrote to standard output / standard error so far.
  std::string out() const;
  std::string err() const;
  /// Standard output split into lines (without their newlines).
  std::vector<std::string> outLines() const;
  /// Waits until standard output holds `text` (true) or `timeout` passes (false).
  bool waitForOut(std::string_view text, std::chrono::milliseconds timeout = 10s) const;
  /// Waits until standard output holds at least `n` lines.
  bool waitForLines(std::size_t n, std::chrono::milliseconds timeout = 10s) const;
  /// Sends `sig` to the server.
  void signal(int sig);
  /// Waits for the process to end; returns its wait status (see WIFEXITED etc.).
  std::optional<int> wait(std::chrono::milliseconds timeout = 10s);

 private:
  struct Pipes;
  fs::path dir_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  Pipes* pipes_;
};

/// Brings the loopback interface of this network namespace up (idempotent).
void bringLoopbackUp();

/// Connects to 127.0.0.1:1337 (or [::1]:1337); returns the socket or -1.
int connectTo(bool ipv6 = false, int port = 1337);
/// Sends every byte.
bool sendAll(int fd, std::string_view data);
/// Reads until the peer closes (or `timeout` passes).
std::string readUntilClose(int fd, std::chrono::milliseconds timeout = 10s);

/// One parsed HTTP response.
struct Response {
  std::string raw;      ///< the exact bytes of this response
  std::string statusLine;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;     ///< the body, de-chunked
  bool chunked = false;
  bool complete = false;
  /// The first value of header `name` (case-insensitive), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  /// How many fields named `name` the response has.
  int headerCount(std::string_view name) const;
};

/// Reads one response from `fd`; `headRequest` for answers to HEAD (no body). Skips nothing:
/// an interim 1xx answer is returned as it is.
Response readResponse(int fd, bool headRequest = false, std::chrono::milliseconds timeout = 10s);
/// Opens a connection, sends `raw`, reads one response, closes.
Response roundTrip(std::string_view raw, bool headRequest = false);
/// A GET request for `target` with Host and Connection: close.
std::string get(std::string_view target, std::string_view extraHeaders = {});

/// A field of /proc/PID/status given in kB, such as "VmRSS" or "VmHWM"; -1 when absent.
long procStatusKiB(pid_t pid, std::string_view field);

}  // namespace e2e
