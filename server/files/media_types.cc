#include "server/files/media_types.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>

#include "server/forms/media_type.h"
#include "text/ascii.h"

namespace web {
namespace {

struct BuiltInRow {
  std::string_view extension;
  std::string_view type;
};

// Sorted by extension. Types that browsers rely on whatever the system's files say.
constexpr std::array<BuiltInRow, 16> kBuiltIn = {{
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
}};

/// The longest extension whose answer a thread keeps for the next lookup: the kept text stays
/// within the string's own room.
constexpr std::size_t kCachedExtensionLength = 15;

constexpr std::array<std::string_view, 2> kGlobs2Files = {"/usr/local/share/mime/globs2",
                                                          "/usr/share/mime/globs2"};
constexpr std::array<std::string_view, 4> kMimeTypesFiles = {
    "/etc/mime.types", "/etc/apache2/mime.types", "/etc/apache/mime.types", "/etc/httpd/conf/mime.types"};

/// True when `text` parses as "type/subtype" with well-formed parameters (RFC 9110 8.3.1);
/// `namesCharset` tells whether one of them is the charset.
bool isMediaType(std::string_view text, bool& namesCharset) {
  MediaType mt = parseMediaType(text);
  std::size_t slash = mt.type.find('/');
  if (mt.status != ParamsStatus::ok || slash == std::string::npos) return false;
  std::string_view type = mt.type;
  if (!text::isToken(type.substr(0, slash)) || !text::isToken(type.substr(slash + 1))) return false;
  namesCharset = mt.param("charset").has_value();
  return true;
}

/// Reads a whole file; false when it cannot be opened.
bool readFile(std::string_view path, std::string& out) {
  int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

/// Calls `f` with each line of `text`, without its line end.
template <typename F>
void forEachLine(std::string_view text, F f) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

MediaTypeTable MediaTypeTable::builtIn() {
  MediaTypeTable t;
  for (const auto& row : kBuiltIn) t.set(row.extension, row.type);
  return t;
}

void MediaTypeTable::set(std::string_view extension, std::string_view type) {
  bool namesCharset;
  if (!isMediaType(type, namesCharset)) return;
  std::string stored(type);
  if (!namesCharset && text::toLowerAscii(type.substr(0, 5)) == "text/") stored = text::toLowerAscii(type) + "; charset=utf-8";
  exact_.insert_or_assign(std::string(extension), stored);
  lower_.insert_or_assign(text::toLowerAscii(extension), std::move(stored));
}

std::string_view MediaTypeTable::lookup(std::string_view extension) const {
  if (auto it = exact_.find(extension); it != exact_.end()) return it->second;
  if (auto it = lower_.find(text::toLowerAscii(extension)); it != lower_.end()) return it->second;
  return {};
}

void parseGlobs2(std::string_view text, MediaTypeTable& table) {
  forEachLine(text, [&](std::string_view line) {
    std::size_t c1 = line.find(':');
    if (c1 == std::string_view::npos) return;
    std::size_t c2 = line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return;
    std::string_view weight = line.substr(0, c1);
    std::string_view type = line.substr(c1 + 1, c2 - c1 - 1);
    std::string_view glob = line.substr(c2 + 1);
    glob = glob.substr(0, glob.find(':'));  // further fields (flags) are not used
    if (weight.empty() || weight.front() == '#') return;
    if (glob.size() < 3 || !glob.starts_with("*.")) return;
    if (glob.find_first_of("?*[", 1) != std::string_view::npos) return;
    std::string_view extension = glob.substr(1);
    if (table.holds(extension)) return;  // the first line wins, and no built-in row is replaced
    table.set(extension, type);
  });
}

void parseMimeTypes(std::string_view text, MediaTypeTable& table) {
  forEachLine(text, [&](std::string_view line) {
    std::string_view type;
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ' || line[i] == '\t') {
        ++i;
        continue;
      }
      std::size_t end = line.find_first_of(" \t", i);
      if (end == std::string_view::npos) end = line.size();
      std::string_view field = line.substr(i, end - i);
      i = end;
      if (field.front() == '#') {
        if (count == 0) return;  // a comment line
        break;                   // a comment after the extensions
      }
      if (count++ == 0) {
        type = field;
        continue;
      }
      table.set("." + std::string(field), type);
    }
  });
}

void loadMediaTypeFiles(MediaTypeTable& table, std::span<const std::string_view> globs2Files,
                        std::span<const std::string_view> mimeTypesFiles) {
  for (std::string_view path : globs2Files) {
    std::string text;
    if (readFile(path, text)) {
      parseGlobs2(text, table);
      return;
    }
  }
  for (std::string_view path : mimeTypesFiles) {
    std::string text;
    if (readFile(path, text)) parseMimeTypes(text, table);
  }
}

std::string_view mediaTypeForExtension(std::string_view extension) {
  static const MediaTypeTable table = [] {
    MediaTypeTable t = MediaTypeTable::builtIn();
    loadMediaTypeFiles(t, kGlobs2Files, kMimeTypesFiles);
    return t;
  }();
  // The table never changes once loaded, and a site's files share few extensions: the last
  // answer of this thread is kept beside the extension it was for.
  thread_local std::string lastExtension;
  thread_local std::string_view lastType;
  thread_local bool known = false;
  if (known && extension == lastExtension) return lastType;
  std::string_view type = table.lookup(extension);
  if (extension.size() <= kCachedExtensionLength) {
    lastExtension.assign(extension);
    lastType = type;
    known = true;
  }
  return type;
}

}  // namespace web
