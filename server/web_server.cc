#include "server/web_server.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "logging/stdout_writer.h"

#if defined(__SANITIZE_ADDRESS__)
#define GB_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GB_LEAK_CHECK 1
#endif
#endif
#ifdef GB_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace web {
namespace {

// The process never returns from main (it ends by a signal or by _Exit), so the leak check that
// AddressSanitizer builds run at exit never runs. The quit path runs it instead, while every
// live object is still reachable: what it reports is memory that nothing refers to any more.
void checkLeaksBeforeQuit() {
#ifdef GB_LEAK_CHECK
  __lsan_do_recoverable_leak_check();
#endif
}

std::string workingDirectory() {
  std::string buf(4096, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

}  // namespace

WebServer::WebServer()
    : serverLog(std::string(kLoggerName), logging::Level::error),
      serverErrorLog(kLoggerName),
      fileRoot_(workingDirectory()),
      quit_(io_, SIGQUIT) {
  colour_.test();
  // A quit signal writes what every open connection is doing to standard error and ends the
  // process with status 2.
  quit_.async_wait([this](const std::error_code& ec, int) {
    if (ec) return;
    std::string dump = "SIGQUIT: quit\n\n" + live_.dump();
    logging::writeStderr(dump);
    checkLeaksBeforeQuit();
    std::_Exit(2);
  });
}

void WebServer::use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

void WebServer::addRoute(std::string_view method, std::string_view pattern, Handler handler) {
  router_.addRoute(method, pattern, std::move(handler));
}

}  // namespace web
