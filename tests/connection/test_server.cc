/*
 * Serves real loopback connections inside the test process and captures standard output in a
 * temporary file. The accept loop and the connection tasks share one io_context, run by one
 * thread. Teardown works backwards: the acceptor closes on that thread, open connections drain,
 * then the loop stops and the thread is joined.
 */
#include "tests/connection/test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "server/http1/asio_compat.h"
#include "server/http1/connection.h"

namespace conn_test {
namespace {

asio::awaitable<void> acceptLoop(web::WebServer& server, asio::ip::tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(web::kAsTuple);
    // Closing the acceptor fails the pending accept, which is how this loop ends.
    if (ec) co_return;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    asio::co_spawn(socket.get_executor(), web::serveConnection(server, std::move(socket)), asio::detached);
  }
}

}  // namespace

TestServer::TestServer(const std::function<void(web::WebServer&)>& setup) : acceptor_(server_.ioContext()) {
  setup(server_);
  // Port 0 lets the system pick a free port, read back below once bound.
  asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(at.protocol());
  acceptor_.bind(at);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(server_.ioContext(), acceptLoop(server_, acceptor_), asio::detached);
  // One thread, as the server's own loops run.
  threads_.emplace_back([this] { server_.ioContext().run(); });
}

TestServer::~TestServer() {
  // Posted because the loop thread is using the acceptor at the same time.
  asio::post(server_.ioContext(), [this] {
    std::error_code ec;
    acceptor_.close(ec);
  });
  // Connection tasks end when their clients close; one may still be lingering after its answer.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A prefix test: a count such as 10 does not match, and after five seconds the wait gives up.
  while (server_.liveConnections().dump().rfind("connections: 0 open", 0) != 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_.ioContext().stop();
  for (auto& t : threads_) t.join();
}

int TestServer::connect() const {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

StdoutCapture::StdoutCapture() {
  char name[] = "/tmp/conn_stdout.XXXXXX";
  int fd = ::mkstemp(name);
  // mkstemp has replaced the X's in place, so the name is copied only now.
  path_ = name;
  ::fflush(stdout);
  saved_ = ::dup(1);
  ::dup2(fd, 1);
  ::close(fd);
}

StdoutCapture::~StdoutCapture() {
  ::fflush(stdout);
  ::dup2(saved_, 1);
  ::close(saved_);
  ::unlink(path_.c_str());
}

std::string StdoutCapture::text() const {
  std::ifstream in(path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace conn_test
