#pragma once
// RecFileQueue: the recording files waiting for the download thread, one item
// per segment file, "<device nid>,<remote name>,<local name>".
//
// The user-interface thread appends at the end; the download thread reads the
// head, removes it and, on an abort, clears the list. Every access takes the
// one lock. Each item carries an id, so that the thread removes exactly the
// item it worked on, even when an abort emptied the list and a page refilled
// it meanwhile. The thread waits for work on the same lock, so an append made
// while it is going idle wakes it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class TRecFileQueue {
 public:
  struct Item {
    uint64_t id = 0;
    std::string text;
  };

  void Append(const std::string& item);
  void Append(const std::vector<std::string>& items);
  int Count() const;
  bool Empty() const { return Count() == 0; }
  std::vector<std::string> Items() const;
  // The first item, left in the list; false when the list is empty.
  bool Front(Item& item) const;
  // As Front; when the list is empty, also takes back the wake-ups given so
  // far: the batch they asked for ends now (under the one lock, so a wake-up
  // given after this is kept for the next wait).
  bool FrontOrEndBatch(Item& item);
  // Removes the first item when it is still `id`; true when it did.
  bool RemoveFront(uint64_t id);
  void Clear();
  // Blocks until the list has an item, a wake-up was given since the last
  // FrontOrEndBatch (a batch of no items still has to be finished), or stop()
  // is true after a Wake().
  template <class Stop>
  void WaitForItems(Stop stop) {
    std::unique_lock lk(mutex_);
    cv_.wait(lk, [&] { return !items_.empty() || woken_ || stop(); });
  }
  // Wakes the thread for a batch (of any number of items, none included);
  // a wake-up given while the thread is still working is not lost.
  void Wake();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  uint64_t nextId_ = 1;
  bool woken_ = false;  // a wake-up not yet answered by the end of a batch
};
