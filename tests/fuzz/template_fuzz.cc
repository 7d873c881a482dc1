// Fuzzes the template engine: parses the input as one view file, then analyses and executes a
// handful of names with fixed values. Beyond memory errors and stack overflows (ASan, UBSan),
// it checks that a printed value never reaches the output with a raw "<", in whatever context
// the template puts it, and that a name gives the same outcome each time it runs.
//
// Every "<" of the values is followed by a 0x01 byte, and the input's own 0x01 bytes are
// removed before parsing (no literal can write one), so "<\x01" in the output can only be a
// value's "<" that no escaper touched.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "template/template.h"

namespace {

using tmpl::MapEntry;
using tmpl::RecordType;
using tmpl::Value;

void require(bool ok) {
  if (!ok) std::abort();
}

// Markup, quotes, a script end, white space, a line separator and a scheme.
constexpr char kMarkedBytes[] =
    "<\x01/script><\x01!-- \"'&+=` \t\n\r\x00\xe2\x80\xa8 javascript:alert(1) </\x01style>{{ x }}";
constexpr std::string_view kMarked(kMarkedBytes, sizeof kMarkedBytes - 1);
constexpr std::string_view kMarker = "<\x01";

// The guestbook's shapes: an Entry, FormData with its maps, and a Page holding them.
struct Data {
  const std::string_view entryFields[3] = {"Id", "Name", "Message"};
  const RecordType entryType{"Entry", entryFields};
  const std::string_view formFields[2] = {"Values", "Errors"};
  const RecordType formType{"FormData", formFields};
  const std::string_view dataFields[1] = {"Entries"};
  const RecordType dataType{"Data", dataFields};
  const std::string_view pageFields[2] = {"Data", "Form"};
  const RecordType pageType{"Page", pageFields};

  Value marked = Value::text(kMarked);
  Value entryValues[3] = {Value::integer(7), marked, marked};
  Value entry = Value::record(entryType, entryValues);
  Value entries[1] = {entry};
  Value dataValues[1] = {Value::list(entries)};
  MapEntry values[2] = {{"name", marked}, {"message", Value::text("")}};
  MapEntry errors[1] = {{"name", marked}};
  Value formValues[2] = {Value::map(values), Value::map(errors)};
  Value form = Value::record(formType, formValues);
  Value pageValues[2] = {Value::record(dataType, dataValues), form};
  Value page = Value::record(pageType, pageValues);
};

const Data& data() {
  static const Data* d = new Data;
  return *d;
}

struct Outcome {
  std::string out;
  std::string error;
};

Outcome run(const tmpl::Set& set, std::string_view name, const Value& v) {
  Outcome o;
  o.error = set.execute(name, v, o.out).text();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != 0x01) text += static_cast<char>(bytes[i]);

  std::shared_ptr<const tmpl::Set> set;
  if (tmpl::buildSet({{"views/f.html", std::move(text)}}, set)) {
    require(set == nullptr);
    return 0;
  }
  require(set != nullptr && set->root() == "f.html");

  const Data& d = data();
  const Value* inputs[] = {&d.marked, &d.page, &d.entry, &d.form};
  for (std::string_view name : {"f.html", "index", "form", "oob-entry", "entry", "a"}) {
    if (!set->contains(name)) {
      require(run(*set, name, Value()).error == "template: " + std::string(1, '"') + std::string(name) + "\" is undefined");
      continue;
    }
    for (const Value* v : inputs) {
      Outcome first = run(*set, name, *v);
      require(first.out.find(kMarker) == std::string::npos);
      // The escaping is worked out once; later runs give the same bytes and the same error.
      Outcome again = run(*set, name, *v);
      require(again.out == first.out && again.error == first.error);
    }
  }
  return 0;
}
