#pragma once
// Content sniffing: the media type of a file from its first bytes (WHATWG MIME Sniffing).

#include <cstddef>
#include <string_view>

namespace web {

/// How many leading bytes sniffMediaType looks at.
inline constexpr std::size_t kSniffLength = 512;

/// The media type of content that starts with `bytes` (only the first 512 are examined); never
/// empty: "text/plain; charset=utf-8" or "application/octet-stream" when no pattern matches.
std::string_view sniffMediaType(std::string_view bytes);

}  // namespace web
