#pragma once
// The quoted form of a text in log messages.

#include <string>
#include <string_view>

namespace text {

/// Appends `text` quoted (quotes included): printable characters stay, \a \b \f \n \r \t \v,
/// \xHH, \uHHHH, \UHHHHHHHH for the rest, \xHH for each byte of invalid UTF-8.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace text
