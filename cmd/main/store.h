#pragma once
// The in-memory guestbook: the one page of entries and the identifier counter, under one lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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

/// The one page of the process; reached only through the operations below. Snapshots share it
/// until it next changes: the store never changes a page that a snapshot holds, it changes a
/// copy of it instead, so taking a snapshot copies nothing.
extern std::shared_ptr<Page> page;
/// The one lock over `page`, its version and the counter together.
extern std::mutex pageLock;

/// One event loop's hold on the page as it stood at one version. A loop takes the lock only
/// when the page has changed since it last looked: its snapshots of an unchanged page share
/// its hold, counted by the loop alone, and touch nothing that other loops touch.
struct LoopHold {
  std::shared_ptr<const Page> page;  ///< set and given back under pageLock
  std::uint64_t version = 0;
  std::size_t snapshots = 0;         ///< the loop's snapshots that use this hold
};

/// The page as it stood at one moment; nothing changes it while it is held. A snapshot belongs
/// to the thread that took it.
class PageSnapshot {
 public:
  explicit PageSnapshot(LoopHold& hold) : hold_(&hold) { ++hold.snapshots; }
  ~PageSnapshot();
  PageSnapshot(const PageSnapshot&) = delete;
  PageSnapshot& operator=(const PageSnapshot&) = delete;

  const Page& operator*() const { return *hold_->page; }
  const Page* operator->() const { return hold_->page.get(); }

 private:
  LoopHold* hold_;
};

/// The page as it stands now.
PageSnapshot snapshotPage();
/// Appends a new entry under the lock and returns a copy of it.
Entry appendEntry(std::string name, std::string message);
/// Removes the entry with `id`; false when there is none.
bool removeEntry(std::int64_t id);
/// Makes `fresh` the page (at start-up, and in tests).
void resetPage(Page fresh);

/// Sets the identifier counter (tests only: the top of its range is otherwise out of reach).
void setLastIdForTest(std::int64_t value);

}  // namespace guestbook
