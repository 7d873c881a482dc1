#pragma once
// JSON string content: the escapes of the error answers and of the request log.

#include <string>
#include <string_view>

namespace text {

/// Most bytes the JSON escape of one byte takes ("\u001f").
inline constexpr std::size_t kJsonEscapeMax = 6;

/// Writes the JSON escape of byte `c` at `at` where it needs one (\" \\ \b \f \n \r \t, \u00XX
/// for the other bytes below 0x20) and returns its end; returns `at` for any other byte.
char* putJsonEscape(char* at, unsigned char c);

/// Appends the JSON escape of byte `c` where it needs one (\" \\ \b \f \n \r \t, \u00XX for
/// the other bytes below 0x20) and returns true; returns false for any other byte.
bool appendJsonEscape(std::string& out, unsigned char c);

/// Appends `text` as the inside of a JSON string (no quotes), HTML-safe: the escapes above,
/// \u00XX for < > &, \u2028 and \u2029, and \ufffd for each byte of invalid UTF-8.
void appendJsonHtmlSafe(std::string& out, std::string_view text);

}  // namespace text
