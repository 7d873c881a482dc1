/*
 * Checks how entry ids are read from text and how the delete route behaves when its task is
 * cancelled. The id rows call parseEntryId directly. The route test needs no network: it builds a
 * request context by hand, runs handleDeleteEntry as a coroutine on a local io_context, then
 * inspects the in-memory writer and the shared page. That page and its id counter outlive a single
 * test, so they are reset before the request runs.
 */
#include "cmd/main/delete_route.h"

#include <chrono>
#include <limits>
#include <string>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "cmd/main/routes.h"
#include "cmd/main/store.h"
#include "server/routing/context.h"
#include "server/web_server.h"
#include "tests/form/fake_request.h"

namespace guestbook {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct IdRow {
  std::string_view text;
  // Empty means the text must be refused, which differs from a valid zero: "-0" gives 0, "-" gives
  // nullopt.
  std::optional<std::int64_t> value;
};

// The row's text in quotes, bytes outside printable ASCII as \xHH.
void PrintTo(const IdRow& r, std::ostream* os) {
  static const char* kHex = "0123456789abcdef";
  *os << '"';
  // Unsigned, so a byte of 0x80 or above cannot become a negative index into kHex; 0xd9 prints as
  // \xd9 through indexes 13 and 9.
  for (unsigned char c : r.text) {
    if (c >= 0x20 && c < 0x7f) *os << static_cast<char>(c);
    else *os << "\\x" << kHex[c >> 4] << kHex[c & 15];
  }
  *os << '"';
}

class EntryIdSyntax : public ::testing::TestWithParam<IdRow> {};

TEST_P(EntryIdSyntax, ParsesExactlyTheSignedDecimalIntegers) {
  EXPECT_EQ(parseEntryId(GetParam().text), GetParam().value) << ::testing::PrintToString(GetParam());
}

// Length alone cannot decide overflow: 23 characters of zeros and a final 1 give 1, yet the 19
// digits of kMax + 1 are refused. 4294967297 (2^32 + 1) and 18446744073709551617 (2^64 + 1) would
// both turn into 1 if arithmetic wrapped at 32 or 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Rows, EntryIdSyntax,
    ::testing::Values(
        IdRow{"1", 1}, IdRow{"+2", 2}, IdRow{"007", 7}, IdRow{"00000000000000000000001", 1}, IdRow{"0", 0},
        IdRow{"-0", 0}, IdRow{"+0", 0}, IdRow{"-1", -1}, IdRow{"4294967297", 4294967297},
        IdRow{"9223372036854775807", kMax}, IdRow{"-9223372036854775808", kMin},
        IdRow{"+0009223372036854775807", kMax}, IdRow{"-0009223372036854775808", kMin},
        IdRow{"9223372036854775808", std::nullopt}, IdRow{"-9223372036854775809", std::nullopt},
        IdRow{"18446744073709551617", std::nullopt}, IdRow{"99999999999999999999999", std::nullopt},
        IdRow{"", std::nullopt}, IdRow{"+", std::nullopt}, IdRow{"-", std::nullopt}, IdRow{"+-1", std::nullopt},
        IdRow{"--1", std::nullopt}, IdRow{"1-", std::nullopt}, IdRow{"7/x", std::nullopt}, IdRow{"7/", std::nullopt},
        IdRow{"%37", std::nullopt}, IdRow{"1_000", std::nullopt}, IdRow{"0x1", std::nullopt},
        IdRow{"1.0", std::nullopt}, IdRow{"1e3", std::nullopt}, IdRow{"abc", std::nullopt},
        IdRow{" 1", std::nullopt}, IdRow{"1 ", std::nullopt}, IdRow{"1 2", std::nullopt},
        IdRow{"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
        IdRow{"\xef\xbc\x91", std::nullopt},  // FULLWIDTH DIGIT ONE
        IdRow{std::string_view("1\0", 2), std::nullopt}));

// The task that serves the request is cancelled soon after the wait began (as a connection
// layer might do when its client goes): the wait still lasts its second, the entry is removed
// and the answer is written.
TEST(DeleteRoute, CancelledTaskStillWaitsTheSecondAndRemovesTheEntry) {
  // The counter is reset before newPage, as the checks below rely on entries 1 and 2.
  setLastIdForTest(0);
  resetPage(newPage());
  web::WebServer server;
  web::Request req;
  req.method = "DELETE";
  testing_fakes::StringBodyReader body;
  req.body = &body;
  testing_fakes::MemoryResponseWriter writer;
  web::RequestContext ctx(server, req, writer);
  // No router runs here, so the path parameter is filled in by hand.
  ctx.paramNames[0] = "id";
  ctx.paramValues[0] = "1";
  ctx.paramCount = 1;

  asio::io_context io;
  asio::cancellation_signal cancel;
  bool finished = false;
  std::exception_ptr failure;
  web::Error result;
  const auto start = std::chrono::steady_clock::now();
  // co_spawn takes the cancellation slot from its completion handler; without the binding, emit
  // would never reach the coroutine.
  asio::co_spawn(io, handleDeleteEntry(ctx),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, web::Error r) {
                   finished = true;
                   failure = e;
                   result = r;
                 }));
  asio::steady_timer soon(io, std::chrono::milliseconds(50));
  soon.async_wait([&](std::error_code) { cancel.emit(asio::cancellation_type::all); });
  // Returns once both the timer and the coroutine are done, so the locals captured by reference
  // are still alive in the callbacks.
  io.run();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  ASSERT_TRUE(finished);
  EXPECT_FALSE(failure) << "the handler ran to its end";
  EXPECT_FALSE(result) << result.text();
  EXPECT_GE(elapsed, std::chrono::seconds(1));
  EXPECT_EQ(writer.status, 200);
  const Page p = *snapshotPage();
  ASSERT_EQ(p.Data.Entries.size(), 1u);
  EXPECT_EQ(p.Data.Entries[0].Id, 2);
}

}  // namespace
}  // namespace guestbook
