#include "cmd/main/store.h"

namespace guestbook {
namespace {

// The last identifier handed out. Guarded by pageLock.
std::int64_t id = 0;

}  // namespace

std::shared_ptr<Page> page;
std::mutex pageLock;

namespace {

// The page to change; the caller holds pageLock. Every snapshot is taken and given back under
// the lock, so the count is exact here: a page that a snapshot holds is copied first, and the
// copy becomes the page.
Page& changeablePage() {
  if (page.use_count() > 1) page = std::make_shared<Page>(*page);
  return *page;
}

}  // namespace

std::int64_t Data::indexOf(std::int64_t wanted) const {
  for (std::size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Id == wanted) return static_cast<std::int64_t>(i);
  return -1;
}

Entry newEntry(std::string name, std::string message) {
  // The counter is increased without a check; at the top of its range it wraps around in
  // two's complement instead of overflowing into undefined behaviour.
  id = static_cast<std::int64_t>(static_cast<std::uint64_t>(id) + 1u);
  return Entry{std::move(name), std::move(message), id};
}

Data newData() {
  Data d;
  d.Entries.push_back(newEntry("Ada", "Hello from the first guest!"));
  d.Entries.push_back(newEntry("Grace", "What a lovely little guestbook."));
  return d;
}

FormData newFormData() { return FormData{}; }

Page newPage() { return Page{newData(), newFormData()}; }

PageSnapshot::~PageSnapshot() {
  std::lock_guard<std::mutex> hold(pageLock);
  held_.reset();
}

PageSnapshot snapshotPage() {
  std::lock_guard<std::mutex> hold(pageLock);
  return PageSnapshot(page);
}

Entry appendEntry(std::string name, std::string message) {
  std::lock_guard<std::mutex> hold(pageLock);
  std::vector<Entry>& entries = changeablePage().Data.Entries;
  entries.push_back(newEntry(std::move(name), std::move(message)));
  return entries.back();
}

bool removeEntry(std::int64_t wanted) {
  std::lock_guard<std::mutex> hold(pageLock);
  std::int64_t at = page->Data.indexOf(wanted);
  if (at < 0) return false;
  std::vector<Entry>& entries = changeablePage().Data.Entries;
  entries.erase(entries.begin() + at);
  return true;
}

void setLastIdForTest(std::int64_t value) {
  std::lock_guard<std::mutex> hold(pageLock);
  id = value;
}

}  // namespace guestbook
