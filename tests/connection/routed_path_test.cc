// The decoded path and the raw path of a request-target's path.

#include <string>

#include <gtest/gtest.h>

#include "server/http1/routed_path.h"

namespace {

struct PathCase {
  const char* sent;
  const char* path;     ///< decoded
  const char* rawPath;  ///< empty where re-encoding the decoded path gives back the path as sent
};

TEST(RoutedPath, DecodedAndRawForms) {
  const PathCase cases[] = {
      {"/", "/", ""},
      {"", "", ""},
      {"/css/a%20b.css", "/css/a b.css", ""},
      {"/guestbook/%37", "/guestbook/7", "/guestbook/%37"},  // "7" needs no escape
      {"/guestbook/a%20b", "/guestbook/a b", ""},
      {"/%67uestbook", "/guestbook", "/%67uestbook"},
      {"/a%2Fb", "/a/b", "/a%2Fb"},                          // an escaped slash stays raw
      {"/a%2fb", "/a/b", "/a%2fb"},
      {"/caf%C3%A9", "/caf\xc3\xa9", ""},
      {"/caf%c3%a9", "/caf\xc3\xa9", "/caf%c3%a9"},          // lower-case hex is not the standard form
      {"/caf\xc3\xa9", "/caf\xc3\xa9", "/caf\xc3\xa9"},       // raw bytes would be escaped
      {"/a!b", "/a!b", "/a!b"},
      {"/a-_.~$&+,/:;=@b", "/a-_.~$&+,/:;=@b", ""},
      {"/a%40b", "/a@b", "/a%40b"},
      {"*", "*", "*"},
      {"/%25", "/%", ""},
  };
  for (const PathCase& c : cases) {
    std::string storage;
    std::string_view path, raw;
    ASSERT_TRUE(web::setRequestPaths(c.sent, storage, path, raw)) << c.sent;
    EXPECT_EQ(path, c.path) << c.sent;
    EXPECT_EQ(raw, c.rawPath) << c.sent;
  }
}

TEST(RoutedPath, MalformedEscapes) {
  for (const char* sent : {"/%", "/%2", "/%zz", "/%2g", "/a%"}) {
    std::string storage;
    std::string_view path, raw;
    EXPECT_FALSE(web::setRequestPaths(sent, storage, path, raw)) << sent;
  }
}

}  // namespace
