#include "server/http1/socket_io.h"

#include <asio/async_result.hpp>
#include <asio/detail/bind_handler.hpp>
#include <asio/detail/fenced_block.hpp>
#include <asio/detail/handler_alloc_helpers.hpp>
#include <asio/detail/handler_cont_helpers.hpp>
#include <asio/detail/handler_work.hpp>
#include <asio/detail/memory.hpp>
#include <asio/detail/reactor.hpp>
#include <asio/detail/reactor_op.hpp>
#include <asio/error.hpp>
#include <asio/version.hpp>

#include "server/http1/asio_compat.h"

namespace web {
namespace {

// The wait for readability below is built from the event loop's own reactor parts, as Asio
// builds its own wait, and is checked against the Asio release it was written for.
static_assert(ASIO_VERSION == 102201, "awaitReadable is written against Asio 1.22.1's reactor");

using SocketBase = asio::basic_socket<asio::ip::tcp, asio::any_io_executor>;
using SocketImpl = asio::detail::io_object_impl<asio::detail::reactive_socket_service<asio::ip::tcp>, asio::any_io_executor>;

// The socket's implementation (descriptor and reactor registration), which Asio keeps to its
// socket class: named through an explicit instantiation, where access is not checked.
struct SocketImplMember {
  using type = SocketImpl SocketBase::*;
  friend type memberOf(SocketImplMember);
};
template <SocketImpl SocketBase::*Member>
struct ExposeSocketImpl {
  friend SocketImplMember::type memberOf(SocketImplMember) { return Member; }
};
template struct ExposeSocketImpl<&SocketBase::impl_>;

/// A wait for readability queued as a read operation that is allowed to complete at once.
///
/// The loop's reactor registers every socket edge-triggered and keeps, per socket, whether a
/// readiness event has come since a read operation last reported the socket exhausted. Asio's
/// own wait never completes at once and so re-arms the registration (an epoll_ctl call) every
/// time, in case an event came and went while nothing waited. This one reports the socket
/// exhausted whenever it completes: when no event has come since, it is queued without a
/// system call, and the next event completes it; when one has, it completes at once, and the
/// read that follows finds out what is there. No readiness is lost either way.
template <typename Handler, typename IoExecutor>
class ReadableWaitOp : public asio::detail::reactor_op {
 public:
  ASIO_DEFINE_HANDLER_PTR(ReadableWaitOp);

  ReadableWaitOp(Handler& handler, const IoExecutor& ioExecutor)
      : reactor_op(asio::error_code(), &ReadableWaitOp::perform, &ReadableWaitOp::complete),
        handler_(std::move(handler)),
        work_(handler_, ioExecutor) {}

  static status perform(reactor_op*) { return done_and_exhausted; }

  static void complete(void* owner, asio::detail::operation* base, const asio::error_code&, std::size_t) {
    auto* o = static_cast<ReadableWaitOp*>(base);
    ptr p = {asio::detail::addressof(o->handler_), o, o};
    asio::detail::handler_work<Handler, IoExecutor> work(std::move(o->work_));
    // The handler is moved out before the operation's memory goes back, as Asio's own
    // operations do: the memory may belong to the handler.
    asio::detail::binder1<Handler, asio::error_code> handler(o->handler_, o->ec_);
    p.h = asio::detail::addressof(handler.handler_);
    p.reset();
    if (owner) {
      asio::detail::fenced_block fence(asio::detail::fenced_block::half);
      work.complete(handler, handler.handler_);
    }
  }

 private:
  Handler handler_;
  asio::detail::handler_work<Handler, IoExecutor> work_;
};

/// Drops the first `n` bytes of `pieces`.
void consume(std::span<asio::const_buffer>& pieces, std::size_t n) {
  while (!pieces.empty() && n >= pieces.front().size()) {
    n -= pieces.front().size();
    pieces = pieces.subspan(1);
  }
  if (!pieces.empty()) pieces.front() += n;
}

}  // namespace

std::error_code sendNow(asio::ip::tcp::socket& socket, std::span<asio::const_buffer>& pieces,
                        asio::socket_base::message_flags flags) {
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  while (!pieces.empty()) {
    std::size_t n = socket.send(pieces, flags, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return {};
    if (ec) return ec;
    consume(pieces, n);
  }
  return {};
}

asio::awaitable<std::error_code> sendAll(asio::ip::tcp::socket& socket, std::span<asio::const_buffer> pieces,
                                         asio::socket_base::message_flags flags) {
  if (std::error_code ec = sendNow(socket, pieces, flags)) co_return ec;
  if (pieces.empty()) co_return std::error_code{};
  co_return co_await sendRest(socket, pieces, flags);
}

asio::awaitable<std::error_code> sendRest(asio::ip::tcp::socket& socket, std::span<asio::const_buffer> pieces,
                                          asio::socket_base::message_flags flags) {
  while (!pieces.empty()) {
    auto [error, n] = co_await socket.async_send(pieces, flags, kAsTuple);
    if (error) co_return error;
    consume(pieces, n);
  }
  co_return std::error_code{};
}

asio::awaitable<std::tuple<std::error_code>> awaitReadable(asio::ip::tcp::socket& socket) {
  auto initiate = [&socket](auto handler) {
    using Handler = decltype(handler);
    using Op = ReadableWaitOp<Handler, asio::any_io_executor>;
    SocketImpl& impl = static_cast<SocketBase&>(socket).*memberOf(SocketImplMember{});
    auto& data = impl.get_implementation();
    auto& reactor = asio::use_service<asio::detail::reactor>(asio::query(socket.get_executor(), asio::execution::context));
    const bool continuation = asio_handler_cont_helpers::is_continuation(handler);
    typename Op::ptr p = {asio::detail::addressof(handler), Op::ptr::allocate(handler), nullptr};
    p.p = new (p.v) Op(handler, socket.get_executor());
    reactor.start_op(asio::detail::reactor::read_op, data.socket_, data.reactor_data_, p.p, continuation, true);
    p.v = p.p = nullptr;
  };
  return asio::async_initiate<decltype(kAsTuple), void(std::error_code)>(initiate, kAsTuple);
}

std::pair<std::error_code, std::size_t> receiveNow(asio::ip::tcp::socket& socket, asio::mutable_buffer into) {
  std::error_code ec;
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  std::size_t n = socket.read_some(into, ec);
  return {ec, n};
}

bool nothingYet(std::error_code ec) { return ec == asio::error::would_block || ec == asio::error::try_again; }

asio::awaitable<std::pair<std::error_code, std::size_t>> receiveSome(asio::ip::tcp::socket& socket,
                                                                     asio::mutable_buffer into) {
  auto read = receiveNow(socket, into);
  if (!nothingYet(read.first)) co_return read;
  auto [error, got] = co_await socket.async_read_some(into, kAsTuple);
  co_return std::pair{error, got};
}

}  // namespace web
