/*
 * Checks how the guestbook's store hands out identifiers, keeps its entries in order and isolates
 * snapshots from later changes. The tests append and remove through the store's functions, then
 * compare the identifier list of a snapshot with the expected one. The page and the identifier
 * counter are shared by the whole process, so the fixture resets both before each test. The last
 * test does the same work from eight threads at once.
 */
#include "cmd/main/store.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace guestbook {
namespace {

std::vector<std::int64_t> ids(const Page& p) {
  std::vector<std::int64_t> out;
  for (const auto& e : p.Data.Entries) out.push_back(e.Id);
  return out;
}

// Each test starts from a fresh process state: the counter at 0 and newPage's sample entries.
class StoreTest : public ::testing::Test {
 protected:
  // The counter must go back first, because building the page advances it: the two samples take 1
  // and 2, and the next entry gets 3. The literal identifiers in the tests rest on this.
  void SetUp() override {
    setLastIdForTest(0);
    resetPage(newPage());
  }
};

TEST_F(StoreTest, FreshPageHoldsTwoSamplesAndTheNextEntryGetsThree) {
  EXPECT_EQ(ids(*snapshotPage()), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(page->Form.Values.empty());
  EXPECT_TRUE(page->Form.Errors.empty());
  Entry e = appendEntry("", "");
  EXPECT_EQ(e.Id, 3);
  EXPECT_EQ(e.Name, "");
  EXPECT_EQ(ids(*snapshotPage()), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(StoreTest, EqualTextsAreTwoEntries) {
  Entry a = appendEntry("Ann", "Hi"), b = appendEntry("Ann", "Hi");
  EXPECT_NE(a.Id, b.Id);
  EXPECT_EQ(snapshotPage()->Data.Entries.size(), 4u);
}

TEST_F(StoreTest, RemovalKeepsOrderAndIdentifiersAreNeverReused) {
  appendEntry("c", "3");
  EXPECT_TRUE(removeEntry(2));
  EXPECT_EQ(ids(*snapshotPage()), (std::vector<std::int64_t>{1, 3}));
  EXPECT_TRUE(removeEntry(3));
  EXPECT_EQ(appendEntry("d", "4").Id, 4);  // not 3 again
  EXPECT_TRUE(removeEntry(1));
  EXPECT_TRUE(removeEntry(4));
  EXPECT_TRUE(snapshotPage()->Data.Entries.empty());
  EXPECT_EQ(page->Data.indexOf(1), -1);
}

TEST_F(StoreTest, RemovingWhatIsNotThereChangesNothing) {
  EXPECT_TRUE(removeEntry(1));
  // 1 has just been removed and 3 was not handed out yet. The last value has 2 in its low 32 bits,
  // so a lookup that cut identifiers to 32 bits would wrongly remove entry 2.
  for (std::int64_t id : {std::int64_t{1}, std::int64_t{0}, std::int64_t{-1}, std::int64_t{3},
                          std::numeric_limits<std::int64_t>::max(), (std::int64_t{1} << 32) + 2})
    EXPECT_FALSE(removeEntry(id)) << id;
  EXPECT_EQ(ids(*snapshotPage()), (std::vector<std::int64_t>{2}));
}

TEST_F(StoreTest, SnapshotIsUnaffectedByLaterChanges) {
  const PageSnapshot snap = snapshotPage();
  appendEntry("x", "y");
  removeEntry(1);
  EXPECT_EQ(ids(*snap), (std::vector<std::int64_t>{1, 2}));
  // The page holds the changes, and a change made while no snapshot is held stays in it.
  EXPECT_EQ(ids(*snapshotPage()), (std::vector<std::int64_t>{2, 3}));
  appendEntry("z", "w");
  EXPECT_EQ(ids(*snapshotPage()), (std::vector<std::int64_t>{2, 3, 4}));
  // Entry 1 is gone from the page but still first in the snapshot. Its name is compared with that
  // of a newly built page.
  EXPECT_EQ(snap->Data.Entries[0].Name, newPage().Data.Entries[0].Name);
}

TEST_F(StoreTest, CounterWrapsAtTheTopOfItsRangeWithoutUndefinedBehaviour) {
  // The counter holds the last identifier given, so max - 1 yields max and the next one wraps to
  // min. Plain signed addition would be undefined there.
  setLastIdForTest(std::numeric_limits<std::int64_t>::max() - 1);
  EXPECT_EQ(appendEntry("a", "b").Id, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(appendEntry("a", "b").Id, std::numeric_limits<std::int64_t>::min());
}

TEST_F(StoreTest, ConcurrentAppendsAndRemovesKeepOrderAndLoseNothing) {
  constexpr int kThreads = 8, kPerThread = 500;
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized while they run; each thread appends only to its
  // own inner vector, so no lock is needed.
  std::vector<std::vector<std::int64_t>> got(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        got[t].push_back(appendEntry("n", "m").Id);
        if (i % 7 == 0) {
          // Read while the other threads change the page: what a snapshot holds stays as it was.
          const PageSnapshot snap = snapshotPage();
          const auto before = ids(*snap);
          std::this_thread::yield();
          EXPECT_EQ(ids(*snap), before);
          EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
        }
      }
    });
  for (auto& th : threads) th.join();
  std::vector<std::int64_t> all;
  for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an identifier was handed out twice";
  auto list = ids(*snapshotPage());
  // Two samples plus 8 * 500 appended entries make 4002.
  EXPECT_EQ(list.size(), 2u + kThreads * kPerThread);
  // Holds only if taking an identifier and appending its entry are one step; otherwise a thread
  // with a later number could get into the list first.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << "list order differs from identifier order";

  // Of several removals of one identifier at the same time, exactly one succeeds.
  std::atomic<int> wins{0};
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // Identifiers 3 to 202 all exist by now. Eight threads try each of them, so 1600 attempts
      // must give 200 successes.
      for (std::int64_t id = 3; id < 3 + 200; ++id)
        if (removeEntry(id)) wins.fetch_add(1);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wins.load(), 200);
}

}  // namespace
}  // namespace guestbook
