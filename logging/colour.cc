/*
 * Checks for a terminal and wraps text in colour escape sequences.
 */
#include "logging/colour.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace logging {

bool isTerminal(int fd) {
  struct termios t;
  return ::ioctl(fd, TCGETS, &t) == 0;
}

void ColourState::test() {
  on_ = on_ && isTerminal(1);
}

std::string colourize(bool on, std::string_view text, Colour code, std::string_view styles) {
  if (!on) return std::string(text);
  // Red with style "4" starts with ESC[31;4m; without styles the semicolon is left out, giving
  // ESC[31m.
  std::string out = "\x1b[";
  out += std::to_string(static_cast<int>(code));
  if (!styles.empty()) {
    out += ';';
    out += styles;
  }
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace logging
