#pragma once
// The identifier syntax of the delete route.

#include <cstdint>
#include <optional>
#include <string_view>

namespace guestbook {

/// Parses an entry identifier: an optional "+" or "-", then one or more ASCII digits and
/// nothing else, of any length, whose value fits a signed 64-bit integer; nullopt otherwise.
std::optional<std::int64_t> parseEntryId(std::string_view text);

}  // namespace guestbook
