#include "cmd/main/store.h"

namespace guestbook {
namespace {

// The last identifier handed out. Guarded by pageLock.
std::int64_t id = 0;

}  // namespace

std::shared_ptr<Page> page;
std::mutex pageLock;

namespace {

// Raised under pageLock whenever `page` changes; read without it by the loops, which compare it
// with the version their hold shows.
std::atomic<std::uint64_t> pageVersion{1};

// Gives a hold back; the page's count of holders changes under the lock, as changeablePage
// reads it.
void dropHold(LoopHold* hold) {
  {
    std::lock_guard<std::mutex> lock(pageLock);
    hold->page.reset();
  }
  delete hold;
}

// The calling thread's hold on the newest page it has seen, or null; given back when the
// thread ends.
struct ThreadHold {
  LoopHold* hold = nullptr;
  ~ThreadHold() {
    if (hold != nullptr && hold->snapshots == 0) dropHold(hold);
  }
};
thread_local ThreadHold threadHold;

// A page that has just changed; the caller holds pageLock.
void pageChanged() { pageVersion.fetch_add(1, std::memory_order_release); }

// The page to change; the caller holds pageLock. Every loop's hold is taken and given back
// under the lock, so the count is exact here: a page that a hold keeps is copied first, and the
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
  // A hold the loop has replaced goes when its last snapshot does.
  if (--hold_->snapshots == 0 && hold_ != threadHold.hold) dropHold(hold_);
}

PageSnapshot snapshotPage() {
  LoopHold* hold = threadHold.hold;
  if (hold == nullptr || hold->version != pageVersion.load(std::memory_order_acquire)) {
    auto fresh = std::make_unique<LoopHold>();
    {
      std::lock_guard<std::mutex> lock(pageLock);
      fresh->page = page;
      fresh->version = pageVersion.load(std::memory_order_relaxed);
    }
    if (hold != nullptr && hold->snapshots == 0) dropHold(hold);
    hold = threadHold.hold = fresh.release();
  }
  return PageSnapshot(*hold);
}

Entry appendEntry(std::string name, std::string message) {
  std::lock_guard<std::mutex> hold(pageLock);
  std::vector<Entry>& entries = changeablePage().Data.Entries;
  entries.push_back(newEntry(std::move(name), std::move(message)));
  pageChanged();
  return entries.back();
}

bool removeEntry(std::int64_t wanted) {
  std::lock_guard<std::mutex> hold(pageLock);
  std::int64_t at = page->Data.indexOf(wanted);
  if (at < 0) return false;
  std::vector<Entry>& entries = changeablePage().Data.Entries;
  entries.erase(entries.begin() + at);
  pageChanged();
  return true;
}

void resetPage(Page fresh) {
  std::lock_guard<std::mutex> lock(pageLock);
  page = std::make_shared<Page>(std::move(fresh));
  pageChanged();
}

void setLastIdForTest(std::int64_t value) {
  std::lock_guard<std::mutex> hold(pageLock);
  id = value;
}

}  // namespace guestbook
