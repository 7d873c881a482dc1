#pragma once
// A reader of multipart/form-data bodies (RFC 7578) in the multipart syntax of RFC 2046.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

/// Most parts one body may hold.
inline constexpr std::size_t kMultipartMaxParts = 1000;
/// Memory one body may hold in all: field values, file content kept in memory, the part
/// overhead and name of every named part, and the header block of every file part.
inline constexpr std::int64_t kMultipartMaxMemory = 44'040'192;  // 32 MiB + 10 MiB
/// File content kept in memory; a file that does not fit in what is left goes to a temporary file.
inline constexpr std::int64_t kMultipartMaxFileMemory = 33'554'432;  // 32 MiB
/// What a named part costs besides its name and its content.
inline constexpr std::int64_t kMultipartPartOverhead = 200;

/// Why a multipart body gives no values.
enum class MultipartError {
  none,
  malformed,     ///< not the syntax of RFC 2046 5.1.1, or the body ended before the close delimiter
  tooManyParts,  ///< more than kMultipartMaxParts parts
  tooLarge,      ///< the memory limits would be broken
  storage,       ///< the temporary file could not be made or written
};

/// A short text for `e`.
std::string_view describe(MultipartError e);

/// The content of a body's file parts, kept until this object ends: in memory up to the file
/// budget, the rest appended to one unnamed temporary file. The file has no name from the
/// moment it exists (O_TMPFILE, else unlinked at once), so it vanishes when its descriptor is
/// closed, and with the process however that ends.
class MultipartFiles {
 public:
  /// Temporary files go to `tempDir`; empty means the system's temporary directory.
  explicit MultipartFiles(std::filesystem::path tempDir = {});
  ~MultipartFiles();
  MultipartFiles(const MultipartFiles&) = delete;
  MultipartFiles& operator=(const MultipartFiles&) = delete;

  /// Keeps one file's content in memory.
  void keep(std::string content);
  /// Appends bytes to the temporary file, making it on first use; false when that fails.
  bool spill(std::string_view bytes);
  /// Drops everything kept and closes the temporary file.
  void release();

  /// Bytes of file content in memory.
  std::int64_t memoryBytes() const { return memoryBytes_; }
  /// Bytes written to the temporary file.
  std::int64_t spilledBytes() const { return spilledBytes_; }
  /// The temporary file's descriptor, or -1.
  int spillDescriptor() const { return fd_; }

 private:
  std::filesystem::path dir_;
  std::vector<std::string> memory_;
  std::int64_t memoryBytes_ = 0;
  std::int64_t spilledBytes_ = 0;
  int fd_ = -1;
};

/// A push parser for one multipart/form-data body. Feed it the body in pieces of any size; it
/// keeps at most a delimiter's length of unprocessed bytes, besides a part's header block.
class MultipartReader {
 public:
  /// The outcome so far: wants more bytes, reached the close delimiter, or failed (see error()).
  enum class Status { more, done, failed };

  /// `boundary` is the Content-Type's boundary parameter; file content goes to `files`.
  MultipartReader(std::string_view boundary, MultipartFiles& files);

  /// Takes the next bytes of the body. Once the result is not `more`, later bytes are ignored.
  Status feed(std::string_view bytes);
  /// Marks the end of the body: `done` only when the close delimiter was seen.
  Status finish();

  /// Why the reader failed; none otherwise.
  MultipartError error() const { return error_; }
  /// The field values, name and value in the order of the parts; complete once `done`.
  std::vector<std::pair<std::string, std::string>> takeFields() { return std::move(fields_); }

 private:
  enum class State { preamble, afterDelimiter, padding, headers, content, done, failed };
  enum class PartKind { skip, field, file };

  Status run();
  Status fail(MultipartError e);
  bool startPart();
  bool takeContent(std::string_view bytes);
  void endPart();

  MultipartFiles& files_;
  std::string delimiter_;  // CRLF "--" boundary (RFC 2046 5.1.1)
  std::string buffer_;     // bytes not yet processed start at pos_
  std::size_t pos_ = 0;
  std::size_t headerScan_ = 0;  // where the search for the header line's CRLF resumes
  State state_ = State::preamble;
  MultipartError error_ = MultipartError::none;

  std::size_t parts_ = 0;
  std::int64_t memoryLeft_ = kMultipartMaxMemory;
  std::int64_t fileMemoryLeft_ = kMultipartMaxFileMemory;

  // The part being read.
  std::vector<std::pair<std::string, std::string>> headers_;
  std::int64_t headerBytes_ = 0;
  PartKind kind_ = PartKind::skip;
  std::string name_;
  std::string content_;  // a field's value, or a file's content while it is kept in memory
  bool spilling_ = false;

  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace web
