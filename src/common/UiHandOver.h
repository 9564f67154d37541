#pragma once
// The one way a worker thread runs code on the user-interface thread.
//
//   TUiHandOver ui;                      // made on the user-interface thread
//   ui.Post([] { ... });                 // queued, nobody waits
//   ui.RunAndWait([] { ... });           // queued, the caller waits until it ran
//   ui.Stop();                           // before joining the worker
//
// Hand-overs of one object run in the order they were queued, each at most
// once. Every worker has its own object; the thread that ends a worker stops
// that object before it joins the worker. From then on Post drops, and
// RunAndWait gives up at once, also a wait that is already blocked: the
// user-interface thread, busy joining, would never run it. A hand-over that
// has not started when the object is stopped never runs, so one that refers to
// the waiting caller's stack can never run after the caller went on.
//
// On the user-interface thread itself RunAndWait runs fn at once (waiting for
// itself would never end) and Post still queues. A stop also releases a caller
// whose hand-over has already started (it may have opened a box, and the
// user-interface thread may be closing the program from that box's loop): what
// a hand-over uses it takes by value, never from the waiting caller's stack.
//
// fn must be short: it must not wait for the worker that handed it over.
// Exceptions out of fn are caught and dropped.
#include <cstddef>
#include <functional>
#include <memory>

class TUiHandOver {
 public:
  TUiHandOver();
  // Stops and drops what is still queued. User-interface thread.
  ~TUiHandOver();
  TUiHandOver(const TUiHandOver&) = delete;
  TUiHandOver& operator=(const TUiHandOver&) = delete;

  // Queues fn without waiting (any thread). Dropped once stopped.
  void Post(std::function<void()> fn);
  // Runs fn on the user-interface thread and waits until it has run. False
  // when it did not run because the object is stopped (or stopped while the
  // call waited). Runs fn at once when called on the user-interface thread.
  bool RunAndWait(std::function<void()> fn);
  // As RunAndWait, but waits at most timeoutMs for fn to have run. When the
  // user-interface thread is busy longer, fn stays queued and runs later, in
  // order, with nobody waiting for it, and the result is false: what fn uses it
  // must then hold by value.
  bool RunAndWaitFor(std::function<void()> fn, int timeoutMs);

  // Any thread. Wakes every blocked RunAndWait, drops the queued hand-overs
  // and refuses new ones until Restart.
  void Stop();
  // Accepts hand-overs again after a Stop (for a worker that is started anew).
  void Restart();
  bool Stopped() const;

  // Runs the queued hand-overs now (user-interface thread). For a loop on that
  // thread that waits for a worker which may itself wait in RunAndWait.
  void RunPending();
  // Hand-overs queued and not yet started (any thread; diagnostics, tests).
  size_t Pending() const;

  // True on the thread the hand-overs run on (the application's thread).
  static bool OnUiThread();

 private:
  struct TCore;
  std::shared_ptr<TCore> core_;  // shared with the queued calls, so none outlives it
};
