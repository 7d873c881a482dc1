#pragma once
// The console colour rule: escape sequences only when standard output is a terminal.

#include <string>
#include <string_view>

namespace logging {

/// Colour codes used on the console.
enum class Colour { red = 31, green = 32, yellow = 33, blue = 34 };

/// True when `fd` is an open descriptor that is a terminal (the TCGETS query succeeds).
bool isTerminal(int fd);

/// A colour state that can only be switched off once it is off.
class ColourState {
 public:
  /// Tests standard output; colour stays off once a test has turned it off.
  void test();
  bool on() const { return on_; }

 private:
  bool on_ = true;
};

/// `text` wrapped as ESC[code(;style)m text ESC[0m when `on`, else unchanged.
std::string colourize(bool on, std::string_view text, Colour code, std::string_view styles = {});

}  // namespace logging
