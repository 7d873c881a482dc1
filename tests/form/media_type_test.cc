/*
 * Checks parseMediaType against a table in which each row pairs an input with the type, status and
 * boundary it must give. The suite at the end makes one test per row, and the shared test body
 * parses that row's input and compares the three results. The checks are EXPECT, so a row with a
 * wrong type still reports its status and boundary.
 */
#include "server/forms/media_type.h"

#include <gtest/gtest.h>

namespace web {
namespace {

struct MediaRow {
  std::string_view input;
  // Lower case, without the blanks around it. Text with no semicolon is all type, so
  // "multipart/form-data boundary=x" comes back whole with status ok.
  std::string_view type;
  ParamsStatus status;
  std::string_view boundary;  // "-" when there is none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MediaRow.
void PrintTo(const MediaRow& r, std::ostream* os) { *os << '"' << r.input << '"'; }

class MediaTypeTest : public ::testing::TestWithParam<MediaRow> {};

TEST_P(MediaTypeTest, TypeParametersAndStatus) {
  const MediaRow& row = GetParam();
  MediaType mt = parseMediaType(row.input);
  EXPECT_EQ(mt.type, row.type) << row.input;
  EXPECT_EQ(mt.status, row.status) << row.input;
  // Compared whatever the status, since parameters read before a fault are kept: "boundary=x;
  // charset" is invalid yet still gives "x".
  EXPECT_EQ(mt.param("boundary").value_or("-"), row.boundary) << row.input;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MediaTypeTest,
    ::testing::Values(
        MediaRow{"application/x-www-form-urlencoded", "application/x-www-form-urlencoded", ParamsStatus::ok, "-"},
        MediaRow{" Application/X-WWW-Form-URLEncoded ;charset=ISO-8859-1", "application/x-www-form-urlencoded",
                 ParamsStatus::ok, "-"},
        MediaRow{"multipart/form-data; boundary=----x1", "multipart/form-data", ParamsStatus::ok, "----x1"},
        MediaRow{"multipart/form-data; BOUNDARY=\"a b\\\"c\"", "multipart/form-data", ParamsStatus::ok, "a b\"c"},
        MediaRow{"multipart/form-data; boundary = x", "multipart/form-data", ParamsStatus::ok, "x"},
        MediaRow{"multipart/form-data;; boundary=x;", "multipart/form-data", ParamsStatus::ok, "x"},
        MediaRow{"multipart/form-data; boundary=x; boundary=x", "multipart/form-data", ParamsStatus::ok, "x"},
        MediaRow{"multipart/form-data; boundary=x; Boundary=y", "multipart/form-data", ParamsStatus::duplicate, "x"},
        MediaRow{"multipart/form-data; boundary=x; charset", "multipart/form-data", ParamsStatus::invalid, "x"},
        MediaRow{"multipart/form-data; boundary=\"x", "multipart/form-data", ParamsStatus::invalid, "-"},
        MediaRow{"multipart/form-data; boundary=", "multipart/form-data", ParamsStatus::invalid, "-"},
        MediaRow{"multipart/form-data; boundary=a:b", "multipart/form-data", ParamsStatus::invalid, "-"},
        MediaRow{"multipart/form-data boundary=x", "multipart/form-data boundary=x", ParamsStatus::ok, "-"},
        // The first fault ends the parse: a duplicate after it is never seen.
        MediaRow{"text/plain; @; a=1; a=2", "text/plain", ParamsStatus::invalid, "-"},
        MediaRow{"", "", ParamsStatus::ok, "-"}));

}  // namespace
}  // namespace web
