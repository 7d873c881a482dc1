#include "server/web_server.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "logging/stdout_writer.h"

namespace web {
namespace {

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
    std::_Exit(2);
  });
}

void WebServer::use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

void WebServer::addRoute(std::string_view method, std::string_view pattern, Handler handler) {
  router_.addRoute(method, pattern, std::move(handler));
}

}  // namespace web
