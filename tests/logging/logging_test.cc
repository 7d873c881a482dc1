/*
 * Compares the texts that logging produces with exact expected bytes: quoted messages, RFC 3339
 * times, durations, the server's own log line and terminal colours. A last test follows lines
 * through the per-thread batch to descriptor 1, which it points at a pipe so that it sees what has
 * really been written and when. The time tests change TZ and the batch test changes descriptor 1
 * and the thread's batch. All of that belongs to the process or thread, so each test puts it back
 * for the tests that run after it.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "logging/colour.h"
#include "logging/logger.h"
#include "logging/stdout_writer.h"
#include "logging/text_forms.h"
#include "text/quote.h"

namespace logging {
namespace {

std::string quoteMessage(std::string_view s) {
  std::string out;
  text::appendQuoted(out, s);
  return out;
}

// The inputs are std::string rather than C strings so that the NUL row can carry its length:
// "nul\0x" has 5 bytes and would otherwise end after "nul". The no-break space row splits its
// literal before the b because b is a hex digit and would be read as part of \xa0.
TEST(MessageRule, EscapesAsTheLoggerWritesThem) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\tnew\nline", R"("tab\tnew\nline")"},
      {"\a\b\f\r\v", R"("\a\b\f\r\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                // é stays
      {"a\xc2\xa0" "b", R"("a\u00a0b")"},               // no-break space
      {"\xe2\x80\xa8", R"("\u2028")"},                  // line separator
      {"\xc2\x85", R"("\u0085")"},                      // C1 control
      {"\xef\xbb\xbf", R"("\ufeff")"},                  // format character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},          // tag character above U+FFFF
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},     // emoji is a symbol: printable
      {"\xff", R"("\xff")"},                            // not UTF-8
      {"\xc3", R"("\xc3")"},                            // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                    // overlong form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},            // surrogate
      {"\xe4\xb8\xad\xe6\x96\x87", "\"\xe4\xb8\xad\xe6\x96\x87\""},
  };
  for (const auto& r : rows) EXPECT_EQ(quoteMessage(r.in), r.out) << r.in;
}

// Zone names follow POSIX, where the sign counts hours west of Greenwich. "XYZ-2" is therefore two
// hours ahead, +02:00, and "XYZ+5:30" is behind: 09:30:12 UTC becomes 04:00:12-05:30.
class TimeText : public ::testing::TestWithParam<std::tuple<const char*, std::int64_t, const char*>> {};

TEST_P(TimeText, Rfc3339InTheLocalZone) {
  auto [zone, ns, want] = GetParam();
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  std::string out;
  // The cast is needed where the system clock's own tick is coarser or finer than a nanosecond.
  appendTimeText(out, std::chrono::system_clock::time_point(
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns))));
  // TZ is restored before the check, and a variable that was unset is removed again rather than
  // left empty.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  EXPECT_EQ(out, want);
}

// 1714555812 is 2024-05-01T09:30:12Z.
INSTANTIATE_TEST_SUITE_P(
    Zones, TimeText,
    ::testing::Values(std::make_tuple("UTC0", 1714555812'000000000, "2024-05-01T09:30:12Z"),
                      std::make_tuple("UTC0", 1714555812'500000000, "2024-05-01T09:30:12.5Z"),
                      std::make_tuple("XYZ-2", 1714555812'123456789, "2024-05-01T11:30:12.123456789+02:00"),
                      std::make_tuple("XYZ+5:30", 1714555812'000001000, "2024-05-01T04:00:12.000001-05:30")));

// The unit follows the size of the value, and trailing zeros of the fraction are dropped: 2003451
// ns gives 2.003451ms and 5000000 ns gives 5ms. From a minute up the smaller units stay even when
// zero, so 3600 s gives 1h0m0s.
TEST(DurationText, GoesFromNanosecondsToHours) {
  using std::chrono::nanoseconds;
  struct Row {
    std::int64_t ns;
    const char* want;
  } rows[] = {{0, "0s"},         {850, "850ns"},          {1500, "1.5\xc2\xb5s"},   {12000, "12\xc2\xb5s"},
              {2003451, "2.003451ms"}, {5000000, "5ms"},  {1500000000, "1.5s"},     {62500000000, "1m2.5s"},
              {3600000000000, "1h0m0s"}, {1002100000, "1.0021s"}, {1000000000, "1s"}};
  for (const auto& r : rows) {
    std::string out;
    appendDurationText(out, nanoseconds(r.ns));
    EXPECT_EQ(out, r.want) << r.ns;
  }
}

TEST(ServerLogLine, HasSixMembersInOrder) {
  Logger log("guestbook", Level::error);
  std::string line = log.formatLine(Level::error, "boom \"x\"", std::source_location::current());
  // Must stay directly below the formatLine call: __LINE__ - 1 is the line that
  // source_location::current() reports there.
  int at = __LINE__ - 1;
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.rfind("{\"time\":\"", 0), 0u);
  std::string tail = "\",\"level\":\"ERROR\",\"prefix\":\"guestbook\",\"file\":\"logging_test.cc\",\"line\":\"" +
                     std::to_string(at) + "\",\"message\":\"boom \\\"x\\\"\"}\n";
  // Guards the subtraction below, which would wrap around for a line shorter than the tail.
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(Colour, WrapsOnlyWhenOn) {
  EXPECT_EQ(colourize(false, "FATAL", Colour::red, "4"), "FATAL");
  // The extra attribute joins the colour number after a semicolon, giving 31;4, and the reset
  // sequence ends the text. With colour off the attribute is dropped as well.
  EXPECT_EQ(colourize(true, "FATAL", Colour::red, "4"), "\x1b[31;4mFATAL\x1b[0m");
  EXPECT_EQ(colourize(true, "v1", Colour::red), "\x1b[31mv1\x1b[0m");
}

}  // namespace
}  // namespace logging

namespace logging {
namespace {

/// Standard output redirected into a pipe while it lives.
class StdoutPipe {
 public:
  // The pipe is non-blocking so that take() ends when the pipe is empty instead of waiting for
  // more. Once fds[1] is closed, descriptor 1 is the write end, and the saved duplicate is what
  // the destructor puts back.
  StdoutPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    read_ = fds[0];
    saved_ = ::dup(1);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
  }
  ~StdoutPipe() {
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(read_);
  }
  /// What has arrived since the last call.
  std::string take() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(read_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int read_ = -1;
  int saved_ = -1;
};

TEST(LineBatch, HoldsALoopTurnsLinesUntilItsFlushWritesThemInOrder) {
  StdoutPipe out;
  int scheduled = 0;
  // The callback counts and does not flush, so the test itself decides when the loop turn ends.
  LineBatch batch([&scheduled](LineBatch&) { ++scheduled; });
  // The thread now holds a pointer to a local object, so it must be set back to nullptr before the
  // batch is destroyed.
  setThreadBatch(&batch);
  EXPECT_EQ(writeStdout("first\n"), 0);
  EXPECT_EQ(writeStdout("second\n"), 0);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(scheduled, 1);  // once for the turn, not per line
  EXPECT_EQ(batch.flush(), 0);
  EXPECT_EQ(out.take(), "first\nsecond\n");
  EXPECT_EQ(batch.flush(), 0);  // nothing new: no write
  EXPECT_EQ(out.take(), "");

  (void)writeStdout("third\n");
  EXPECT_EQ(scheduled, 2);  // the next turn's first line schedules again
  flushThreadBatch();
  EXPECT_EQ(out.take(), "third\n");

  // Without a batch each line goes out at once.
  setThreadBatch(nullptr);
  (void)writeStdout("direct\n");
  EXPECT_EQ(out.take(), "direct\n");
  EXPECT_EQ(scheduled, 2);
}

}  // namespace
}  // namespace logging
