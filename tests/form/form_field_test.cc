/*
 * Checks which source FormField takes a value from, and how much of the body it reads to get it. A
 * table of requests goes through readFields, which builds a RequestContext over an in-memory
 * reader and writer, asks for two fields in one coroutine and notes the reader's call count after
 * each. The remaining tests build their own bodies to probe the URL-encoded size limit, the
 * lifetime of the form state and the room offered to each read. The request holds a plain pointer
 * to the reader, so the reader is declared first and outlives it.
 */
#include "server/forms/form.h"
#include "server/forms/multipart.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "server/routing/context.h"
#include "server/web_server.h"
#include "tests/form/fake_request.h"

namespace web {
namespace {

using namespace std::string_literals;
using testing_fakes::MemoryResponseWriter;
using testing_fakes::StringBodyReader;

const std::string kUrlEncoded = "application/x-www-form-urlencoded";
const std::string kMultipart = "multipart/form-data; boundary=XyZ";

// The delimiter must match the boundary in kMultipart. Names and values go in unescaped, so a
// quote in a name would end it early.
std::string multipart(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string body;
  for (const auto& [n, v] : fields)
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v + "\r\n";
  return body + "--XyZ--\r\n";
}

struct FormRow {
  const char* what;
  std::string method;
  // nullopt sends no Content-Type field at all, which is not the same as sending an empty one.
  std::optional<std::string> contentType;
  std::string query;
  std::string body;
  std::string name;     // FormField("name")
  std::string message;  // FormField("message")
  // Tells a body that was ignored from one that was read and then rejected, since both can leave
  // the value empty.
  bool bodyRead;        // whether the body was read at all
  bool bodyFails = false;
};

void PrintTo(const FormRow& r, std::ostream* os) { *os << r.what; }

// Shared by all tests here and built on first use, so no server is constructed during static
// initialisation.
WebServer& server() {
  static WebServer s;
  return s;
}

struct Read {
  std::string name, message;
  // Both are running totals, so equal numbers mean that the second lookup read nothing more.
  int readsAfterFirst = 0, readsAfterSecond = 0;
};

Read readFields(const FormRow& row, StringBodyReader& reader) {
  Request req;
  req.method = row.method;
  req.query = row.query;
  if (row.contentType) req.headers.add("Content-Type", *row.contentType);
  req.body = &reader;
  MemoryResponseWriter writer;
  RequestContext ctx(server(), req, writer);
  // The closure is a temporary, and the coroutine reaches its captures through it. That holds
  // because runTask finishes within the same full expression; keeping the task for later would
  // leave it dangling.
  return testing_fakes::runTask([&]() -> asio::awaitable<Read> {
    Read r;
    r.name = co_await ctx.FormField("name");
    r.readsAfterFirst = reader.reads;
    r.message = co_await ctx.FormField("message");
    r.readsAfterSecond = reader.reads;
    co_return r;
  }());
}

class FormFieldRows : public ::testing::TestWithParam<FormRow> {};

TEST_P(FormFieldRows, SourcesAndDecoding) {
  const FormRow& row = GetParam();
  // Pieces of 7 bytes split names, escapes and delimiters across reads: "name=Ann&message=Hi"
  // arrives as "name=An", "n&messa" and "ge=Hi".
  StringBodyReader reader(row.body, 7, row.bodyFails);
  Read r = readFields(row, reader);
  EXPECT_EQ(r.name, row.name) << row.what;
  EXPECT_EQ(r.message, row.message) << row.what;
  EXPECT_EQ(r.readsAfterFirst > 0, row.bodyRead) << row.what;
  EXPECT_EQ(r.readsAfterSecond, r.readsAfterFirst) << row.what << ": the body is read once";
}

// The rows fix the precedence: a URL-encoded body wins over the query, and the query wins over a
// multipart body. Parameter names compare without regard to case, so "a=1; A=2" conflicts and the
// body stays unread, while "a=1; a=1" is accepted. A literal plus becomes a blank but an escaped
// one does not: "%2B%2b" gives "++" and "%41+%3d" gives "A =". The s suffix on "\0\xff" keeps the
// leading NUL, where a plain literal would yield an empty string.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormFieldRows,
    ::testing::Values(
        FormRow{"no body, no query", "POST", std::nullopt, "", "", "", "", false},
        FormRow{"URL-encoded body", "POST", kUrlEncoded, "", "name=Ann&message=Hi", "Ann", "Hi", true},
        FormRow{"first of repeated values", "POST", kUrlEncoded, "", "name=a&name=b", "a", "", true},
        FormRow{"URL-encoded body before the query", "POST", kUrlEncoded, "name=q&message=qm", "name=b", "b", "qm",
                true},
        FormRow{"query before a multipart body", "POST", kMultipart, "name=q", multipart({{"name", "b"}, {"message", "m"}}),
                "q", "m", true},
        FormRow{"query alone without a content type", "POST", std::nullopt, "name=q&message=m", "name=b", "q", "m",
                false},
        FormRow{"JSON body is not read", "POST", "application/json", "", "name=b", "", "", false},
        FormRow{"text/plain body is not read", "POST", "text/plain", "message=m", "name=b", "", "m", false},
        FormRow{"media type in capitals with another charset", "POST",
                "Application/X-WWW-Form-URLEncoded; charset=ISO-8859-1", "", "name=%E9t%E9&message=\xe9", "\xe9t\xe9",
                "\xe9", true},
        FormRow{"white space around the media type", "PUT", " application/x-www-form-urlencoded\t; charset=utf-8", "",
                "name=p", "p", "", true},
        FormRow{"unparsable parameter still reads a URL-encoded body", "PATCH", kUrlEncoded + "; charset", "", "name=p",
                "p", "", true},
        FormRow{"a parameter named twice with different values", "POST", kUrlEncoded + "; a=1; A=2", "name=q", "name=b",
                "q", "", false},
        FormRow{"a parameter named twice with one value", "POST", kUrlEncoded + "; a=1; a=1", "", "name=b", "b", "",
                true},
        FormRow{"GET does not read a URL-encoded body", "GET", kUrlEncoded, "name=q", "name=b", "q", "", false},
        FormRow{"the method is compared exactly", "post", kUrlEncoded, "", "name=b", "", "", false},
        FormRow{"multipart for any method", "DELETE", kMultipart, "", multipart({{"name", "d"}}), "d", "", true},
        FormRow{"multipart without a boundary", "POST", "multipart/form-data", "", multipart({{"name", "d"}}), "", "",
                false},
        FormRow{"multipart with a parameter that does not parse", "POST", kMultipart + "; x", "", multipart({{"name", "d"}}),
                "", "", false},
        FormRow{"malformed multipart keeps the query", "POST", kMultipart, "message=q", "--XyZ\r\nbroken", "", "q",
                true},
        FormRow{"a bad escape drops its piece", "POST", kUrlEncoded, "", "name=%zz&message=hi", "", "hi", true},
        FormRow{"a piece holding ; is dropped", "POST", kUrlEncoded, "", "name=a;b&message=a+b", "", "a b", true},
        FormRow{"escapes in either case, plus as a blank", "POST", kUrlEncoded, "", "name=%2B%2b&message=%41+%3d",
                "++", "A =", true},
        FormRow{"empty pieces, no =, names are case-sensitive", "POST", kUrlEncoded, "", "&&Name=x&name&message==",
                "", "=", true},
        FormRow{"raw and escaped bytes that are not UTF-8 stay", "POST", kUrlEncoded, "", "name=\xff\x80&message=%00%FF",
                "\xff\x80", "\0\xff"s, true},
        FormRow{"a body cut short gives no values, the query stays", "POST", kUrlEncoded, "message=q", "name=b", "",
                "q", true, true},
        FormRow{"a multipart body cut short gives no values", "POST", kMultipart, "message=q",
                multipart({{"name", "d"}}), "", "q", true, true}));

// The prefix is 16 bytes, so name receives size - 16 letters; a size below 16 would cut the prefix
// itself. With message in front, a parser that used the start of an oversized body would be
// noticed.
std::string bodyOfSize(std::size_t size) {
  std::string body = "message=hi&name=";
  body.resize(size, 'x');
  return body;
}

TEST(FormField, UrlEncodedBodyUpToTenMebibytes) {
  FormRow row{"limit", "POST", kUrlEncoded, "", bodyOfSize(kMaxUrlEncodedBody), "", "hi", true};
  StringBodyReader reader(row.body, 1 << 16);
  Read r = readFields(row, reader);
  // The 16 bytes are "message=hi&name=", so a body of exactly the limit arrives whole.
  EXPECT_EQ(r.name.size(), kMaxUrlEncodedBody - 16);
  EXPECT_EQ(r.message, "hi");
}

TEST(FormField, OneByteMoreGivesNoBodyValuesAndReadsNoFurther) {
  // The larger excess shows that reading stops early; with one extra byte, the whole body has been
  // delivered by then anyway.
  for (std::size_t extra : {std::size_t{1}, std::size_t{10} << 20}) {
    FormRow row{"over", "POST", kUrlEncoded, "message=q", bodyOfSize(kMaxUrlEncodedBody + extra), "", "", true};
    StringBodyReader reader(row.body, 1 << 16);
    Read r = readFields(row, reader);
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.message, "q");
    // One byte past the limit is enough to know that the body is too large.
    EXPECT_EQ(reader.delivered, kMaxUrlEncodedBody + 1);
  }
}

TEST(FormField, TheFormStateEndsWithTheRequest) {
  // The file part is one byte over the memory limit for files. It has no closing delimiter of its
  // own, because the multipart() text appended to it continues the same body.
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n" +
                     std::string(kMultipartMaxFileMemory + 1, 'f') + "\r\n" + multipart({{"message", "m"}});
  StringBodyReader reader(body, 1 << 16);
  Request req;
  req.method = "POST";
  req.headers.add("Content-Type", kMultipart);
  req.body = &reader;
  MemoryResponseWriter writer;
  // A weak pointer watches the state without keeping it alive, so it can outlast the context
  // declared in the inner block.
  std::weak_ptr<FormState> state;
  {
    RequestContext ctx(server(), req, writer);
    std::string message = testing_fakes::runTask([&]() -> asio::awaitable<std::string> {
      co_return co_await ctx.FormField("message");
    }());
    EXPECT_EQ(message, "m");
    ASSERT_TRUE(ctx.formState);
    // Only message is counted.
    EXPECT_EQ(ctx.formState->multipart.size(), 1u) << "the file part is not kept";
    state = ctx.formState;
  }
  // This would fail if anything besides the context still held a shared reference.
  EXPECT_TRUE(state.expired());
}

// A declared length reserves nothing: the buffer grows only with what arrives.
TEST(FormField, ADeclaredLengthReservesNothing) {
  StringBodyReader reader("name=a", 7, /*fails=*/true);
  Request req;
  req.method = "POST";
  req.headers.add("Content-Type", kUrlEncoded);
  // Declares the largest accepted length while the reader holds only six bytes and then reports an
  // error.
  req.contentLength = kMaxUrlEncodedBody;
  req.body = &reader;
  MemoryResponseWriter writer;
  RequestContext ctx(server(), req, writer);
  // runTask stores a result of type T, so the coroutine returns a dummy int rather than void.
  testing_fakes::runTask([&]() -> asio::awaitable<int> {
    co_await ctx.FormField("name");
    co_return 0;
  }());
  // The state exists even though reading the body failed.
  ASSERT_TRUE(ctx.formState);
  EXPECT_LE(reader.largestRead, 16u * 1024) << "no read asked for room that the client had not sent";
}

}  // namespace
}  // namespace web
