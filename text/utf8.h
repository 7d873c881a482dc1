#pragma once
// UTF-8 decoding and the printable code points.

#include <cstddef>
#include <string_view>

namespace text {

/// Decodes one UTF-8 sequence at the start of `s`; returns its length, or 0 when the first byte
/// does not begin a valid sequence (overlong forms and surrogates are invalid).
std::size_t decodeUtf8(std::string_view s, char32_t& cp);

/// True when code point `cp` is printable: a letter, mark, number, punctuation, symbol or the
/// ASCII space.
bool isPrintable(char32_t cp);

}  // namespace text
