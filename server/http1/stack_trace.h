#pragma once
// A text of the calling thread's stack, for fault messages.

#include <cstddef>
#include <string>

namespace web {

/// Longest stack text in a fault message.
inline constexpr std::size_t kMaxStackText = 65'536;

/// The calling thread's stack, one frame per line, innermost first, cut to at most `limit` bytes.
std::string stackTrace(std::size_t limit = kMaxStackText);

/// A description of the exception being handled: its what() text, or its type's name.
std::string currentFaultText();

}  // namespace web
