#include "text/percent.h"

#include "text/ascii.h"

namespace text {

bool percentDecode(std::string_view in, std::string& out, bool plusAsBlank) {
  out.reserve(out.size() + in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    // The bytes up to the next escape (or "+") stay as they are and go out as one run.
    std::size_t j = i;
    while (j < in.size() && in[j] != '%' && !(plusAsBlank && in[j] == '+')) ++j;
    out.append(in.data() + i, j - i);
    if (j == in.size()) break;
    if (in[j] == '+') {
      out += ' ';
      i = j + 1;
      continue;
    }
    if (j + 2 >= in.size()) return false;
    int hi = hexDigitValue(in[j + 1]), lo = hexDigitValue(in[j + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i = j + 3;
  }
  return true;
}

}  // namespace text
