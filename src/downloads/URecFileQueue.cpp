#include "downloads/URecFileQueue.h"

void TRecFileQueue::Append(const std::string& item) {
  {
    std::lock_guard g(mutex_);
    items_.push_back({nextId_++, item});
  }
  cv_.notify_all();
}

void TRecFileQueue::Append(const std::vector<std::string>& items) {
  {
    std::lock_guard g(mutex_);
    for (const auto& s : items) items_.push_back({nextId_++, s});
  }
  cv_.notify_all();
}

int TRecFileQueue::Count() const {
  std::lock_guard g(mutex_);
  return static_cast<int>(items_.size());
}

std::vector<std::string> TRecFileQueue::Items() const {
  std::lock_guard g(mutex_);
  std::vector<std::string> out;
  for (const auto& i : items_) out.push_back(i.text);
  return out;
}

bool TRecFileQueue::Front(Item& item) const {
  std::lock_guard g(mutex_);
  if (items_.empty()) return false;
  item = items_.front();
  return true;
}

bool TRecFileQueue::FrontOrEndBatch(Item& item) {
  std::lock_guard g(mutex_);
  if (items_.empty()) {
    woken_ = false;
    return false;
  }
  item = items_.front();
  return true;
}

bool TRecFileQueue::RemoveFront(uint64_t id) {
  std::lock_guard g(mutex_);
  if (items_.empty() || items_.front().id != id) return false;
  items_.pop_front();
  return true;
}

// nextId_ keeps counting, so an id copied before the clear cannot match an item added later.
void TRecFileQueue::Clear() {
  std::lock_guard g(mutex_);
  items_.clear();
}

void TRecFileQueue::Wake() {
  {
    std::lock_guard g(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}
