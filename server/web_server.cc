// The HTTP server object: what main configures, and runServer, which serves until a failure.
#include "server/web_server.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include "logging/stdout_writer.h"
#include "server/files/static_files.h"
#include "server/http1/connection.h"
#include "server/http1/listener.h"
#include "server/routing/context.h"
#include "server/routing/dispatch.h"
#include "server/routing/server_answers.h"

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

using logging::Colour;
using logging::colourize;

std::string banner(bool colour) {
  std::string b = "\n";
  b += R"(   ___ _   _  ___  ___ _____ ___  ___   ___  _  __)" "\n";
  b += R"(  / __| | | || __|/ __|_   _| _ )/ _ \ / _ \| |/ /)" "\n";
  b += R"( | (_ | |_| || _| \__ \ | | | _ \ (_) | (_) | ' < )" "\n";
  b += R"(  \___|\___/ |___||___/ |_| |___/\___/ \___/|_|\_\ )";
  b += colourize(colour, "v1.0.0", Colour::red) + "\n";
  b += "A small guestbook with a web stack of its own, written in C++\n";
  b += colourize(colour, "https://guestbook.example.org", Colour::blue) + "\n";
  b += "  .--------.   .--------.   .--------.\n";
  b += "  | hello! |~~~| thanks |~~~| see ya |  ~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";
  return b;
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
      loops_(EventLoops::perCore()),
      fileRoot_(workingDirectory()),
      quit_(loops_.at(0), SIGQUIT) {
  colour_.test();
  // A quit signal writes what every open connection is doing to standard error and ends the
  // process with status 2.
  quit_.async_wait([this](const std::error_code& ec, int) {
    if (ec) return;
    std::string dump = "SIGQUIT: quit\n\n" + live_.dump();
    logging::flushThreadBatch();
    logging::writeStderr(dump);
    checkLeaksBeforeQuit();
    std::_Exit(2);
  });
}

void WebServer::use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

void WebServer::addRoute(std::string_view method, std::string_view pattern, Handler handler) {
  router_.addRoute(method, pattern, std::move(handler));
}

void WebServer::addStaticRoute(std::string_view prefix, std::string_view directory) {
  std::string root = cleanPath(directory);
  if (!root.starts_with('/') && !fileRoot().empty())
    root = fileRoot() + (fileRoot().ends_with('/') ? "" : "/") + root;
  addRoute("GET", std::string(prefix) + "*",
           [root = std::move(root)](RequestContext& ctx) { return serveStaticRequest(ctx, root); });
}

asio::awaitable<void> WebServer::dispatchRequest(Request& request, ResponseWriter& writer) {
  RequestContext ctx(*this, request, writer);
  // Routed on the path as sent where re-encoding the decoded path does not give it back.
  std::string_view routed = request.rawPath.empty() ? request.path : request.rawPath;
  router_.findRoute(request.method, routed, ctx);
  Error e = co_await runChain(middleware_, *ctx.handler, ctx);
  if (e) co_await writeErrorAnswer(e, ctx);
}

Error WebServer::runServer(std::string_view address) {
  colour_.test();
  logging::writeStdout(banner(colour_.on()));

  ListeningSocket l;
  if (Error e = openListeningSocket(address, l)) return e;

  asio::io_context& first = loops_.at(0);
  asio::ip::tcp::acceptor acceptor(first);
  std::error_code ec;
  acceptor.assign(l.ipv6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), l.fd, ec);
  if (ec) {
    ::close(l.fd);
    return Error("listen tcp " + std::string(address) + ": " + ec.message());
  }

  logging::writeStdout("\xe2\x87\xa8 http server started on " + colourize(colour_.on(), l.bound, Colour::green) + "\n");

  // The accept loop runs on loop 0 and accepts each connection straight into the next loop in
  // turn, whose thread then serves it to its end.
  auto chooseLoop = [this]() -> asio::io_context& { return loops_.next(); };
  auto start = [this](asio::ip::tcp::socket socket) {
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serveConnection(*this, std::move(socket)), [this](std::exception_ptr ex) {
      if (!ex) return;
      try {
        std::rethrow_exception(ex);
      } catch (const std::exception& what) {
        serverErrorLog.write(std::string("http: connection task failed: ") + what.what());
      } catch (...) {
        serverErrorLog.write("http: connection task failed");
      }
    });
  };
  Error result;
  auto ended = [&result, &first](std::exception_ptr ex, Error e) {
    if (ex) {
      try {
        std::rethrow_exception(ex);
      } catch (const std::exception& what) {
        e = Error(std::string("accept loop: ") + what.what());
      }
    }
    result = e;
    first.stop();
  };
  asio::co_spawn(first, acceptConnections(acceptor, l.bound, serverErrorLog, chooseLoop, start), ended);

  // Each loop gathers the standard-output lines of a turn and writes them with one write before
  // it next waits for events: the flush is posted behind the handlers that are ready when the
  // first line of the turn comes.
  for (std::size_t i = 0; i < loops_.size(); ++i) {
    asio::io_context& loop = loops_.at(i);
    batches_.push_back(std::make_unique<logging::LineBatch>([&loop](logging::LineBatch& batch) {
      asio::post(loop, [&batch] { (void)batch.flush(); });
    }));
  }
  auto enter = [this](std::size_t i) { logging::setThreadBatch(batches_[i].get()); };
  auto leave = [this](std::size_t i) {
    (void)batches_[i]->flush();
    logging::setThreadBatch(nullptr);
  };

  // Returns when the accept loop has failed; the caller logs the failure as FATAL and the
  // process exits, dropping the other loops with it.
  loops_.run(enter, leave);
  return result;
}

}  // namespace web
