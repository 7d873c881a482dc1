#pragma once
// The HTTP server object: route table, middleware, renderer, loggers, file root, listener.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>

#include "logging/colour.h"
#include "logging/logger.h"
#include "logging/stdout_writer.h"
#include "server/http1/connection.h"
#include "server/http1/error.h"
#include "server/http1/event_loops.h"
#include "server/http1/live_connections.h"
#include "server/http1/request.h"
#include "server/http1/response_writer.h"
#include "server/routing/context.h"
#include "server/routing/handler.h"
#include "server/routing/renderer.h"
#include "server/routing/router.h"

namespace web {

/// The name of the server's logger, also the prefix of its plain lines.
inline constexpr std::string_view kLoggerName = "guestbook";

/// The one HTTP server object of the process.
class WebServer final : public ConnectionHost, public RequestHost {
 public:
  /// A server with its defaults: empty route table, no middleware, no renderer, the working
  /// directory as file root, serverLog at ERROR; tests the console colour state.
  WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  /// Appends a middleware to the chain that every routed request passes.
  void use(Middleware middleware);
  /// Installs the renderer that RenderView uses.
  void setRenderer(std::shared_ptr<const Renderer> renderer) { renderer_ = std::move(renderer); }
  const Renderer* renderer() const override { return renderer_.get(); }
  /// Adds one route (start-up only).
  void addRoute(std::string_view method, std::string_view pattern, Handler handler);
  /// Serves the files of `directory` (resolved against the file root) under `prefix`.
  void addStaticRoute(std::string_view prefix, std::string_view directory);

  /// Writes the banner, opens the listening socket, writes the started line and runs the accept
  /// loop; returns only the error that ended starting or serving.
  Error runServer(std::string_view address);

  /// The entry of one well-formed request: routes it, runs the chain, answers errors.
  asio::awaitable<void> dispatchRequest(Request& request, ResponseWriter& writer) override;

  /// The working directory when the server was made; empty when it could not be determined.
  const std::string& fileRoot() const { return fileRoot_; }
  /// The event loops, one per core; loop 0 runs on the thread that calls runServer.
  EventLoops& loops() { return loops_; }
  /// Loop 0, where the accept loop runs.
  asio::io_context& ioContext() { return loops_.at(0); }
  LiveConnections& liveConnections() override { return live_; }
  logging::ErrorLog& errorLog() override { return serverErrorLog; }
  const logging::Logger& logger() const override { return serverLog; }
  const std::vector<Middleware>& middleware() const { return middleware_; }
  const Router& router() const { return router_; }

  logging::Logger serverLog;
  logging::ErrorLog serverErrorLog;

 private:
  // Declared before the loops, so that it outlives the connection tasks their contexts destroy.
  LiveConnections live_;
  EventLoops loops_;
  Router router_;
  std::vector<Middleware> middleware_;
  std::shared_ptr<const Renderer> renderer_;
  std::string fileRoot_;
  logging::ColourState colour_;
  asio::signal_set quit_;
  /// One batch of standard-output lines per loop; they live as long as the loops' threads.
  std::vector<std::unique_ptr<logging::LineBatch>> batches_;
};

}  // namespace web
