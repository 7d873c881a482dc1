/*
 * Renders the calling thread's stack and the exception being handled as text, demangling C++ names
 * and falling back to the raw text where that fails.
 */
#include "server/http1/stack_trace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace web {
namespace {

constexpr int kMaxFrames = 128;

// "binary(mangled+0x1f) [0x1234]" with the mangled name made readable.
std::string demangleFrame(std::string_view frame) {
  // In "app(_Z3foov+0x1f)", `open` is 3 and `plus` 11, so the 7 bytes between are demangled,
  // giving "app(foo()+0x1f)". A frame without a symbol, "app(+0x1f)", is returned unchanged.
  std::size_t open = frame.find('('), plus = frame.find('+', open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) return std::string(frame);
  std::string mangled(frame.substr(open + 1, plus - open - 1));
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !name) return std::string(frame);
  std::string out(frame.substr(0, open + 1));
  out += name.get();
  out += frame.substr(plus);
  return out;
}

std::string demangleType(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

std::string stackTrace(std::size_t limit) {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  // One malloc'd block holds the array and its strings, so a single free releases everything. On
  // null, each frame becomes "?".
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, n), std::free);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < n; ++i) {
    std::string line = symbols ? demangleFrame(symbols.get()[i]) : std::string("?");
    line += '\n';
    // `out` never exceeds `limit`, so the subtraction cannot wrap: with limit 100 and 90 bytes
    // held, a 25-byte line gives its first 10.
    if (out.size() + line.size() > limit) {
      out.append(line, 0, limit - out.size());
      break;
    }
    out += line;
  }
  return out;
}

std::string currentFaultText() {
  std::exception_ptr fault = std::current_exception();
  if (!fault) return "unknown fault";
  // Rethrowing lets the catch clauses sort the exception by type.
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? "fault of type " + demangleType(type->name()) : "unknown fault";
  }
}

}  // namespace web
