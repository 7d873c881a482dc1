#pragma once
// The media type of a file name's extension: a built-in list plus the system's media-type files.

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace web {

/// Extension-to-media-type maps: one keyed by the extension as listed, one by its lower case.
class MediaTypeTable {
 public:
  /// A table holding the built-in rows only.
  static MediaTypeTable builtIn();

  /// Stores `type` for `extension` (with its leading "."), replacing any earlier entry; a type
  /// that does not parse as a media type is ignored, and a text/ type without a charset is
  /// stored in lower case with "; charset=utf-8" added.
  void set(std::string_view extension, std::string_view type);
  /// True when `extension` is held exactly as given.
  bool holds(std::string_view extension) const { return exact_.contains(extension); }
  /// The type for `extension`: exact first, then its lower case; empty when there is none.
  std::string_view lookup(std::string_view extension) const;

 private:
  std::map<std::string, std::string, std::less<>> exact_;
  std::map<std::string, std::string, std::less<>> lower_;
};

/// Adds the entries of a shared-mime-info globs2 text ("weight:type:glob[:flags]" lines); an
/// extension the table already holds keeps its type.
void parseGlobs2(std::string_view text, MediaTypeTable& table);
/// Adds the entries of a mime.types text ("type ext ext ..." lines); later entries replace
/// earlier ones.
void parseMimeTypes(std::string_view text, MediaTypeTable& table);
/// Reads the first of `globs2Files` that opens; only when none opens, every one of
/// `mimeTypesFiles` that opens, in order.
void loadMediaTypeFiles(MediaTypeTable& table, std::span<const std::string_view> globs2Files,
                        std::span<const std::string_view> mimeTypesFiles);

/// The media type for `extension` (with its leading "."), or an empty text. The process-wide
/// table is built at the first call from the built-in rows and the system's files.
std::string_view mediaTypeForExtension(std::string_view extension);

}  // namespace web
