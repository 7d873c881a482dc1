#pragma once
// The listening socket and the accept loop: how connections come into the server.

#include <functional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "logging/logger.h"
#include "server/http1/error.h"

namespace web {

/// An open listening socket.
struct ListeningSocket {
  int fd = -1;
  bool ipv6 = false;   ///< one dual-stack IPv6 socket; else IPv4 only
  std::string bound;   ///< the bound address as text: "[::]:1337" or "0.0.0.0:1337"
};

/// Opens the listening socket for `address` (":1337"): dual-stack where the host maps IPv4
/// into IPv6 (or has no IPv4), address reuse on, the host's backlog. On failure the error reads
/// like "listen tcp :1337: bind: address already in use".
Error openListeningSocket(std::string_view address, ListeningSocket& out);

/// The event loop that is to serve the next accepted connection.
using LoopChooser = std::function<asio::io_context&()>;
/// Starts the task of one accepted connection, on the loop its socket belongs to.
using ConnectionStarter = std::function<void(asio::ip::tcp::socket)>;

/// Accepts connections on `acceptor` (bound to `bound`) until a failure that is not temporary,
/// and returns that failure. Each connection is accepted into the loop that `chooseLoop` names,
/// gets keep-alive and no-delay and goes to `start`; temporary failures are announced through
/// `errorLog` and retried after a pause of 5 ms, doubled for each failure in a row up to 1 s.
asio::awaitable<Error> acceptConnections(asio::ip::tcp::acceptor& acceptor, std::string bound,
                                         const logging::ErrorLog& errorLog, LoopChooser chooseLoop,
                                         ConnectionStarter start);

}  // namespace web
