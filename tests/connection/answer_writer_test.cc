// The answer writer on a loopback connection of its own: bytes given to writeHeld that would
// go out at once (more than the write buffer takes) wait unsent and leave, in the same send as
// what follows them, at the next write or at the end of the answer; a send that fails is
// reported as the write's failure would have been.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "server/http1/answer_writer.h"
#include "server/http1/input_buffer.h"
#include "server/http1/request_body.h"
#include "server/http1/request_exchange.h"

namespace {

const std::string kHead11 = "HTTP/1.1 200 OK\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string chunk(std::string_view bytes) {
  char hex[20];
  auto [end, ec] = std::to_chars(hex, hex + sizeof hex, bytes.size(), 16);
  return std::string(hex, end) + "\r\n" + std::string(bytes) + "\r\n";
}

/// Compares long byte strings, showing where they part rather than both whole.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size() << ", parting at "
                                       << at << ": \"" << got.substr(at, 40) << "\" for \"" << want.substr(at, 40) << "\"";
}

class AnswerWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    acceptor_.listen();
    connectClient();
  }
  void TearDown() override {
    if (client_ >= 0) ::close(client_);
  }

  /// A new connection: the client's end in client_, the server's in socket_.
  void connectClient() {
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(acceptor_.local_endpoint().port());
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    acceptor_.accept(socket_);
  }

  /// Starts an answer to a request with `bodyLength` body bytes still unread.
  void startAnswer(web::AnswerContext context = {}, std::int64_t bodyLength = 0) {
    body_.start(bodyLength, false);
    exchange_.start(false);
    writer_.start(context);
    writer_.headers().set("Date", "Thu, 01 Jan 1970 00:00:00 GMT");
    writer_.writeHeader(200);
  }

  template <typename T>
  T run(asio::awaitable<T> task) {
    T result{};
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> { result = co_await std::move(task); }, asio::detached);
    io_.restart();
    io_.run();
    return result;
  }

  /// What arrives within `quiet` of silence.
  std::string received(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
    std::string got;
    char buf[65536];
    for (pollfd p{client_, POLLIN, 0}; ::poll(&p, 1, static_cast<int>(quiet.count())) > 0;) {
      ssize_t n = ::recv(client_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  /// Closes the client side with a reset, and waits until the server's socket has seen it.
  void resetClient() {
    linger l{1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(client_);
    client_ = -1;
    pollfd p{socket_.native_handle(), POLLIN, 0};
    ::poll(&p, 1, 1000);
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ip::tcp::socket socket_{io_};
  int client_ = -1;
  web::InputBuffer input_;
  web::RequestBody body_{socket_, input_};
  web::RequestExchange exchange_{socket_, body_};
  web::AnswerWriter writer_{socket_, exchange_};
};

TEST_F(AnswerWriterTest, HeldBytesWaitAndLeaveWithTheLastChunk) {
  const std::string page(5000, 'a');
  // The end comes from the connection's finish, or first from endHeld when the handler ends.
  for (bool endFirst : {false, true}) {
    SCOPED_TRACE(endFirst);
    startAnswer();
    web::WriteResult r = run(writer_.writeHeld(page));
    EXPECT_EQ(r.n, page.size());
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(writer_.holding());
    EXPECT_EQ(received(std::chrono::milliseconds(50)), "");  // not even the head
    if (endFirst) {
      EXPECT_FALSE(run(writer_.endHeld()));
      EXPECT_FALSE(writer_.holding());
      // Nothing may follow the end of the body.
      EXPECT_EQ(run(writer_.write("late")).error.text(), "http: wrote after the end of the body");
    }
    EXPECT_TRUE(run(writer_.finish()));
    EXPECT_TRUE(sameBytes(received(), kHead11 + chunk(page) + "0\r\n\r\n"));
  }
}

TEST_F(AnswerWriterTest, HeldBytesLeaveWithTheNextWrite) {
  // Bytes in the answer buffer begin the held chunk; what the next write brings is a chunk of
  // its own after it; a page held after the head went out is held the same way.
  startAnswer();
  const std::string front(100, 'b'), page(5000, 'a'), tail = "tail", later(6000, 'c');
  EXPECT_EQ(run(writer_.write(front)).n, front.size());
  EXPECT_EQ(run(writer_.writeHeld(page)).n, page.size());
  EXPECT_TRUE(writer_.holding());
  EXPECT_EQ(run(writer_.write(tail)).n, tail.size());
  EXPECT_FALSE(writer_.holding());
  EXPECT_EQ(run(writer_.writeHeld(later)).n, later.size());
  EXPECT_TRUE(writer_.holding());
  // A second held write sends the first with it and holds nothing itself.
  EXPECT_EQ(run(writer_.writeHeld(page)).n, page.size());
  EXPECT_FALSE(writer_.holding());
  EXPECT_TRUE(run(writer_.finish()));
  EXPECT_TRUE(sameBytes(received(), kHead11 + chunk(front + page) + chunk(tail) + chunk(later) + chunk(page) + "0\r\n\r\n"));
}

TEST_F(AnswerWriterTest, AFailedSendOfHeldBytesIsTheWriteFailure) {
  const std::string page(5000, 'a');
  for (bool byEnd : {true, false}) {
    SCOPED_TRACE(byEnd);
    if (!byEnd) connectClient();
    startAnswer();
    EXPECT_EQ(run(writer_.writeHeld(page)).n, page.size());
    resetClient();
    web::Error e = byEnd ? run(writer_.endHeld()) : run(writer_.write("more")).error;
    EXPECT_EQ(e.text().rfind("write: ", 0), 0u) << e.text();
    EXPECT_FALSE(writer_.holding());
    EXPECT_FALSE(run(writer_.finish()));  // the connection closes
    socket_.close();
  }
}

TEST_F(AnswerWriterTest, NothingIsHeldWhereItWouldWaitOrCouldNotLeave) {
  const std::string page(100000, 'a');
  // The request's body is still unread: the client may wait for the answer before it sends it.
  startAnswer({}, 10);
  EXPECT_EQ(run(writer_.writeHeld(page)).n, page.size());
  EXPECT_FALSE(writer_.holding());
  EXPECT_EQ(received().rfind(kHead11 + "186a0\r\n", 0), 0u);
  (void)run(writer_.finish());
  received();
  // A HEAD answer sends no body; bytes that fit the answer buffer wait there for the length.
  for (std::size_t n : {std::size_t{5000}, std::size_t{2048}}) {
    web::AnswerContext head;
    head.head = n == 5000;
    startAnswer(head);
    EXPECT_EQ(run(writer_.writeHeld(std::string_view(page).substr(0, n))).n, n);
    EXPECT_FALSE(writer_.holding());
  }
}

TEST_F(AnswerWriterTest, Http10HeldBytesRunToTheClose) {
  web::AnswerContext old;
  old.http11 = false;
  startAnswer(old);
  const std::string page(5000, 'a');
  EXPECT_EQ(run(writer_.writeHeld(page)).n, page.size());
  EXPECT_TRUE(writer_.holding());
  EXPECT_FALSE(run(writer_.finish()));
  EXPECT_TRUE(sameBytes(received(), "HTTP/1.1 200 OK\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n" + page));
}

TEST_F(AnswerWriterTest, ALargeHeldPageLeavesWholeThroughPartialSends) {
  // The client takes its bytes slowly, so the socket takes the head, the page and the last
  // chunk in many pieces.
  int small = 16384;
  ::setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  socket_.set_option(asio::ip::tcp::no_delay(true));
  std::string page(700000, 'a');
  for (std::size_t i = 0; i < page.size(); i += 997) page[i] = static_cast<char>('b' + i % 20);
  startAnswer();
  EXPECT_EQ(run(writer_.writeHeld(page)).n, page.size());
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    got = received(std::chrono::milliseconds(200));
  });
  EXPECT_TRUE(run(writer_.finish()));
  reader.join();
  EXPECT_TRUE(sameBytes(got, kHead11 + chunk(page) + "0\r\n\r\n"));
}

}  // namespace
