#include "cmd/main/templates.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "server/http1/sys_error.h"
#include "template/template.h"

namespace guestbook {
namespace {

// The names of the entries of `dir` that match "*.html", sorted by byte. A directory that
// cannot be opened lists nothing; an error while listing keeps the names read so far.
std::vector<std::string> matchingNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.ends_with(".html")) names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the whole file at `path`, or says which operation failed and why.
web::Error readFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return web::Error("open " + path + ": " + web::systemReason(errno));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return web::Error("read " + path + ": " + web::systemReason(err));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

web::Error Templates::Render(std::string& out, std::string_view name, const tmpl::Value& data,
                             web::RequestContext&) const {
  if (tmpl::Error e = templates->execute(name, data, out)) return web::Error(e.text());
  return {};
}

web::Error loadTemplates(const std::string& dir, std::shared_ptr<const Templates>& out) {
  std::vector<std::string> names = matchingNames(dir);
  if (names.empty()) return web::Error("template: pattern matches no files: `" + dir + "/*.html`");
  tmpl::SetBuilder builder;
  // File by file: loading stops at the first failure, and later files are not read.
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    std::string text;
    if (web::Error e = readFile(path, text)) return e;
    if (tmpl::Error e = builder.add(path, std::move(text))) return web::Error(e.text());
  }
  out = std::make_shared<const Templates>(builder.finish());
  return {};
}

std::shared_ptr<const Templates> newTemplate() {
  std::shared_ptr<const Templates> templates;
  if (web::Error e = loadTemplates("views", templates)) {
    writeAll(STDERR_FILENO, "panic: " + e.text() + "\n");
    std::_Exit(2);
  }
  return templates;
}

}  // namespace guestbook
