#include "server/files/static_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "server/files/file_answer.h"
#include "server/http1/sys_error.h"
#include "server/routing/context.h"
#include "text/ascii.h"
#include "text/percent.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace web {
namespace {

/// An open file descriptor, closed when this goes away.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_;
};

// O_NONBLOCK: opening a FIFO that someone left among the files must not wait for a writer.
// Reads of regular files and directories do not heed it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

/// Room for a file's path that the thread keeps between requests; a longer path's goes back.
constexpr std::size_t kKeptPathCapacity = 4096;

FileTime modificationTime(const struct stat& st) {
  return {std::chrono::sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec)), st.st_mtim.tv_nsec};
}

/// A redirect target must not read as a scheme-relative reference ("//host", "/\host"), which a
/// browser would follow to another host.
std::string redirectTarget(std::string_view path) {
  auto isSlash = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) {
    std::size_t i = 0;
    while (i < path.size() && isSlash(path[i])) ++i;
    return "/" + std::string(path.substr(i));
  }
  return std::string(path);
}

}  // namespace

std::string cleanPath(std::string_view name) {
  // Built in one string, without a list of the elements: a name of many short elements costs
  // its own bytes and no more.
  const bool rooted = name.starts_with('/');
  std::string out = rooted ? "/" : "";
  // ".." never removes what lies before this: the root, or the leading ".." elements of a
  // relative name.
  std::size_t floor = out.size();
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view e = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (out.size() > floor) {
        std::size_t cut = out.rfind('/');
        out.resize(cut == std::string::npos || cut < floor ? floor : cut);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        floor = out.size();
      }
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out += '/';
    out += e;
  }
  return out.empty() ? "." : out;
}

Error unescapePathValue(std::string_view value, std::string& out) {
  if (text::percentDecode(value, out, false)) return {};
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == '%') {
      if (i + 2 >= value.size() || !text::isHexDigit(value[i + 1]) || !text::isHexDigit(value[i + 2])) break;
      i += 3;
    } else {
      ++i;
    }
  }
  std::string text = "failed to unescape path variable: invalid URL escape ";
  text::appendQuoted(text, value.substr(i, 3));
  return Error(std::move(text));
}

bool isServableName(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      // ASCII stands for itself; only NUL is refused.
      if (name[i++] == '\0') return false;
      continue;
    }
    char32_t cp;
    std::size_t len = text::decodeUtf8(name.substr(i), cp);
    if (len == 0 || cp == 0) return false;
    i += len;
  }
  if (name == ".") return true;
  for (std::size_t start = 0;;) {
    std::size_t slash = name.find('/', start);
    std::string_view e = name.substr(start, slash - start);
    if (e.empty() || e == "." || e == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

namespace {

/// The file a static request serves.
struct Served {
  UniqueFd file;                ///< open; none when the lookup has answered by itself
  struct stat st {};            ///< its information
  bool directoryIndex = false;  ///< the file is a directory's index.html
};

/// Opens the file `name` names under `root` into `served`: looks the name up (open, read its
/// information, close; unreadable counts as missing), redirects a directory path without its
/// "/" (leaving `served` without a file), then opens the name again and serves what that open
/// finds. Nothing here waits, so the path is built in room the thread keeps.
Error openServedFile(RequestContext& ctx, std::string_view root, std::string_view name, Served& served) {
  thread_local std::string path;
  struct Shrink {
    ~Shrink() {
      if (path.capacity() > kKeptPathCapacity) std::string().swap(path);
    }
  } shrink;
  path.assign(root);
  if (!root.ends_with('/')) path += '/';
  path += name;

  {
    UniqueFd probe(::open(path.c_str(), kOpenFlags));
    if (!probe || ::fstat(probe.get(), &served.st) != 0) return errNotFound();
  }
  if (S_ISDIR(served.st.st_mode) && !ctx.request.path.ends_with('/')) {
    ctx.response.headers().set("Location", redirectTarget(std::string(ctx.request.path) + "/"));
    ctx.response.writeStatus(301);
    return Error{};
  }

  // The name may have changed since the lookup; what this open finds is what is served.
  UniqueFd file(::open(path.c_str(), kOpenFlags));
  if (!file) return errNotFound();
  if (::fstat(file.get(), &served.st) != 0) return Error("stat " + path + ": " + systemReason(errno));
  if (S_ISDIR(served.st.st_mode)) {
    // A directory is never listed: its index.html or nothing.
    UniqueFd dir = std::move(file);
    file = UniqueFd(::openat(dir.get(), "index.html", kOpenFlags));
    if (!file) return errNotFound();
    if (::fstat(file.get(), &served.st) != 0) return Error("stat " + path + "/index.html: " + systemReason(errno));
    served.directoryIndex = true;
  }
  served.file = std::move(file);
  return Error{};
}

}  // namespace

asio::awaitable<Error> serveStaticRequest(RequestContext& ctx, const std::string& root) {
  // The name as sent where it holds no escape, else decoded.
  std::string_view rest = ctx.PathParam("*");
  std::string decoded;
  if (rest.find('%') != std::string_view::npos) {
    if (Error e = unescapePathValue(rest, decoded)) co_return e;
    rest = decoded;
  }
  if (rest.starts_with('/')) rest.remove_prefix(1);
  const std::string name = cleanPath(rest);
  // The name is checked before the file system sees it, so nothing outside the root is touched.
  if (!isServableName(name)) co_return errNotFound();

  Served found;
  if (Error e = openServedFile(ctx, root, name, found)) co_return e;
  if (!found.file) co_return Error{};  // redirected
  std::string_view served =
      found.directoryIndex ? std::string_view("index.html") : std::string_view(name).substr(name.rfind('/') + 1);
  // A regular file's length is already in its information; anything else is asked for it.
  std::optional<std::int64_t> size;
  if (S_ISREG(found.st.st_mode)) size = found.st.st_size;
  co_await sendFileContent(ctx.response, ctx.request, served, modificationTime(found.st), found.file.get(), size);
  co_return Error{};
}

}  // namespace web
