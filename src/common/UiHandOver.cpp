#include "common/UiHandOver.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Released: the caller stopped waiting; the hand-over still runs when its turn comes.
enum class TWaitState { Queued, Running, Done, Given, Released };

struct TWaiter {
  std::mutex m;
  std::condition_variable cv;
  TWaitState state = TWaitState::Queued;
};

struct TItem {
  std::function<void()> fn;
  std::shared_ptr<TWaiter> waiter;  // empty when nobody waits
};

void RunGuarded(const std::function<void()>& fn) {
  try {
    if (fn) fn();
  } catch (...) {
  }
}

}  // namespace

struct TUiHandOver::TCore {
  std::atomic<bool> stopped{false};
  std::mutex lock;
  std::deque<TItem> queue;
  std::vector<std::shared_ptr<TWaiter>> waiting;  // callers blocked in RunAndWait

  void RunPending() {
    for (;;) {
      TItem item;
      {
        std::lock_guard g(lock);
        if (queue.empty()) return;
        item = std::move(queue.front());
        queue.pop_front();
      }
      if (item.waiter) {
        bool released = false;
        {
          std::lock_guard g(item.waiter->m);
          released = item.waiter->state == TWaitState::Released;
          if (!released) {
            if (item.waiter->state != TWaitState::Queued) continue;  // given up meanwhile
            item.waiter->state = TWaitState::Running;
          }
        }
        if (released) item.waiter.reset();  // runs, nobody waits for it
      }
      RunGuarded(item.fn);
      if (item.waiter) {
        {
          std::lock_guard g(item.waiter->m);
          if (item.waiter->state == TWaitState::Running) item.waiter->state = TWaitState::Done;
        }
        item.waiter->cv.notify_all();
      }
    }
  }
};

TUiHandOver::TUiHandOver() : core_(std::make_shared<TCore>()) {}

TUiHandOver::~TUiHandOver() { Stop(); }

bool TUiHandOver::OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

bool TUiHandOver::Stopped() const { return core_->stopped.load(); }

void TUiHandOver::Post(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {  // no user-interface thread to hand over to
    if (!core_->stopped.load()) RunGuarded(fn);
    return;
  }
  {
    std::lock_guard g(core_->lock);
    if (core_->stopped.load()) return;
    core_->queue.push_back({std::move(fn), {}});
  }
  // The call holds the core, not this object: it may run after this object is gone.
  QMetaObject::invokeMethod(app, [core = core_] { core->RunPending(); }, Qt::QueuedConnection);
}

bool TUiHandOver::RunAndWait(std::function<void()> fn) { return RunAndWaitFor(std::move(fn), -1); }

bool TUiHandOver::RunAndWaitFor(std::function<void()> fn, int timeoutMs) {
  if (OnUiThread()) {
    if (core_->stopped.load()) return false;
    RunGuarded(fn);
    return true;
  }
  auto waiter = std::make_shared<TWaiter>();
  {
    std::lock_guard g(core_->lock);
    if (core_->stopped.load()) return false;
    core_->queue.push_back({std::move(fn), waiter});
    core_->waiting.push_back(waiter);
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), [core = core_] { core->RunPending(); },
                            Qt::QueuedConnection);
  bool done;
  {
    std::unique_lock l(waiter->m);
    auto ended = [&] { return waiter->state == TWaitState::Done || waiter->state == TWaitState::Given; };
    if (timeoutMs < 0)
      waiter->cv.wait(l, ended);
    else if (!waiter->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), ended))
      waiter->state = TWaitState::Released;  // queued or running: it goes on without this caller
    done = waiter->state == TWaitState::Done;
  }
  std::lock_guard g(core_->lock);
  auto& w = core_->waiting;
  w.erase(std::remove(w.begin(), w.end(), waiter), w.end());
  return done;
}

void TUiHandOver::Stop() {
  std::deque<TItem> dropped;
  std::vector<std::shared_ptr<TWaiter>> waiters;
  {
    std::lock_guard g(core_->lock);
    core_->stopped.store(true);
    dropped.swap(core_->queue);
    waiters = core_->waiting;
  }
  for (auto& w : waiters) {
    {
      std::lock_guard g(w->m);
      if (w->state != TWaitState::Done) w->state = TWaitState::Given;
    }
    w->cv.notify_all();
  }
  // The dropped hand-overs are destroyed here, outside the lock.
}

void TUiHandOver::Restart() { core_->stopped.store(false); }

void TUiHandOver::RunPending() {
  if (OnUiThread()) core_->RunPending();
}

size_t TUiHandOver::Pending() const {
  std::lock_guard g(core_->lock);
  return core_->queue.size();
}
