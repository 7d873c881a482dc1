/*
 * Builds template values bottom-up: a page value is made from its data and form values, which rest
 * on arrays taken from the caller's arena. Field names and field values are matched by position
 * alone, so a name list and the code that fills its record must change together.
 */
#include "cmd/main/view_values.h"

#include <iterator>
#include <span>
#include <string_view>

namespace guestbook {
namespace {

// These positions are the indexes fillEntry writes to. The list's length also sets how many slots
// an entry gets, so a name added here needs its own assignment there.
constexpr std::string_view kEntryFields[] = {"Name", "Message", "Id"};
constexpr tmpl::RecordType kEntryType{"Entry", kEntryFields};
constexpr std::string_view kDataFields[] = {"Entries"};
constexpr tmpl::RecordType kDataType{"Data", kDataFields};
constexpr std::string_view kFormFields[] = {"Values", "Errors"};
constexpr tmpl::RecordType kFormType{"FormData", kFormFields};
constexpr std::string_view kPageFields[] = {"Data", "Form"};
constexpr tmpl::RecordType kPageType{"Page", kPageFields};

void fillEntry(const Entry& entry, std::span<tmpl::Value> fields) {
  fields[0] = tmpl::Value::text(entry.Name);
  fields[1] = tmpl::Value::text(entry.Message);
  fields[2] = tmpl::Value::integer(entry.Id);
}

tmpl::Value mapValue(const std::map<std::string, std::string>& map, tmpl::ValueArena& arena) {
  // The array is sized to the map, so the index below stays in range; std::map iterates in key
  // order, which leaves the pairs sorted by key.
  auto entries = arena.entries(map.size());
  std::size_t i = 0;
  for (const auto& [key, text] : map) entries[i++] = {key, tmpl::Value::text(text)};
  return tmpl::Value::map(entries);
}

}  // namespace

tmpl::Value entryValue(const Entry& entry, tmpl::ValueArena& arena) {
  auto fields = arena.values(std::size(kEntryFields));
  fillEntry(entry, fields);
  return tmpl::Value::record(kEntryType, fields);
}

tmpl::Value dataValue(const Data& data, tmpl::ValueArena& arena) {
  // Two arrays for the whole list: its items, and the fields of every entry side by side.
  const std::size_t n = data.Entries.size(), width = std::size(kEntryFields);
  auto items = arena.values(n);
  auto fields = arena.values(n * width);
  for (std::size_t i = 0; i < n; ++i) {
    // With a width of 3, entry 1 owns slots 3 to 5 of the shared array. An empty guestbook skips
    // the loop and gives an empty list.
    auto mine = fields.subspan(i * width, width);
    fillEntry(data.Entries[i], mine);
    items[i] = tmpl::Value::record(kEntryType, mine);
  }
  return arena.record(kDataType, {tmpl::Value::list(items)});
}

tmpl::Value formDataValue(const FormData& form, tmpl::ValueArena& arena) {
  return arena.record(kFormType, {mapValue(form.Values, arena), mapValue(form.Errors, arena)});
}

tmpl::Value pageValue(const Page& page, tmpl::ValueArena& arena) {
  return arena.record(kPageType, {dataValue(page.Data, arena), formDataValue(page.Form, arena)});
}

}  // namespace guestbook
