#pragma once
// The in-memory guestbook: the one page of entries and the identifier counter, under one lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace guestbook {

/// One guestbook entry.
struct Entry {
  std::string Name;
  std::string Message;
  std::int64_t Id = 0;
};

/// The guestbook: entries oldest first.
struct Data {
  std::vector<Entry> Entries;
  /// The position of the first entry with `id`, or -1.
  std::int64_t indexOf(std::int64_t id) const;
};

/// The state of the entry form; both maps are always empty.
struct FormData {
  std::map<std::string, std::string> Values;
  std::map<std::string, std::string> Errors;
};

/// Everything the index page shows.
struct Page {
  ::guestbook::Data Data;
  FormData Form;
};

/// Adds 1 to the counter and returns an entry with the new identifier; the caller holds
/// pageLock or runs before serving starts.
Entry newEntry(std::string name, std::string message);
/// The two sample entries.
Data newData();
/// A form state with two empty maps.
FormData newFormData();
/// A page of the sample entries and an empty form.
Page newPage();

/// The one page of the process; reached only through the three operations below.
extern Page page;
/// The one lock over `page` and the counter together.
extern std::mutex pageLock;

/// A copy of the page that shares nothing changeable with it.
Page snapshotPage();
/// Appends a new entry under the lock and returns a copy of it.
Entry appendEntry(std::string name, std::string message);
/// Removes the entry with `id`; false when there is none.
bool removeEntry(std::int64_t id);

/// Sets the identifier counter (tests only: the top of its range is otherwise out of reach).
void setLastIdForTest(std::int64_t value);

}  // namespace guestbook
