#include "data/ULongWork.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

#include "data/Sqlite.h"
#include "data/URecdm.h"

namespace {

// The pages running a job (user-interface thread only).
std::set<const QWidget*>& RunningPages() {
  static std::set<const QWidget*> pages;
  return pages;
}
int runningJobs = 0;

// What the worker and the user-interface thread share for one job.
struct TJobState {
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
  std::atomic<bool> reported{false};
  std::atomic<bool> posted{false};  // a progress call is queued
  std::mutex dbLock;
  sqlite3* db = nullptr;  // the job's connection while the job runs (for an interrupt)

  void Interrupt() {
    std::lock_guard g(dbLock);
    if (db) sqlite3_interrupt(db);
  }
};

}  // namespace

bool LongWorkRunning(const QWidget* page) { return page && RunningPages().count(page) > 0; }

int LongWorksRunning() { return runningJobs; }

TLongWorkResult RunLongWork(QWidget* page, const TLongWorkJob& job, const xlsx::TProgress& uiProgress) {
  TLongWorkResult res;
  if (LongWorkRunning(page)) {
    res.End = TLongWorkEnd::Busy;
    return res;
  }
  std::string path;
  if (dmRec && dmRec->Conn.IsOpen()) {
    const char* f = sqlite3_db_filename(dmRec->Conn.handle(), "main");
    if (f) path = f;
  }
  if (path.empty()) {
    res.End = TLongWorkEnd::NoConnection;
    res.Error = "record.db is not open";
    return res;
  }

  auto state = std::make_shared<TJobState>();
  QObject context;  // lives on this thread; calls queued to it die with it
  QEventLoop loop;

  const xlsx::TProgress workerProgress = [state, &context, &uiProgress](int64_t done, int64_t total) {
    if (state->stop.load()) throw TLongWorkStopped();
    state->done.store(done);
    state->total.store(total);
    state->reported.store(true);
    if (!uiProgress || state->posted.exchange(true)) return;
    QMetaObject::invokeMethod(
        &context,
        [state, &uiProgress] {
          state->posted.store(false);
          try {
            uiProgress(state->done.load(), state->total.load());
          } catch (...) {
          }
        },
        Qt::QueuedConnection);
  };

  // Written by the worker, read after it was joined.
  TLongWorkEnd end = TLongWorkEnd::Done;
  std::string error;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    {
      sql::Database db;
      if (!TdmRec::OpenRecordFile(db, path)) {
        end = TLongWorkEnd::NoConnection;
        error = "record.db could not be opened for the work: " + path;
      } else {
        {
          std::lock_guard g(state->dbLock);
          state->db = db.handle();
        }
        try {
          job(db, workerProgress);
        } catch (const std::exception& e) {
          end = TLongWorkEnd::Failed;
          error = e.what();
        } catch (...) {
          end = TLongWorkEnd::Failed;
          error = "unknown failure";
        }
        std::lock_guard g(state->dbLock);
        state->db = nullptr;
      }
    }
    state->finished.store(true);
    QMetaObject::invokeMethod(&context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  }));
  thread->setObjectName(QStringLiteral("LongWork"));

  QPointer<QWidget> guard(page);
  const bool wasDisabled = page && page->testAttribute(Qt::WA_Disabled);
  if (page) {
    RunningPages().insert(page);
    page->setEnabled(false);
  }
  ++runningJobs;
  thread->start();
  // The loop ends when the job has finished, or earlier when the application's
  // loop was told to quit (the program is ending): then the job is stopped.
  loop.exec();
  const bool abandoned = !state->finished.load();
  if (abandoned) state->stop.store(true);
  while (!thread->wait(10)) state->Interrupt();
  thread.reset();
  --runningJobs;
  RunningPages().erase(page);
  if (guard) guard->setEnabled(!wasDisabled);

  if (abandoned) {
    res.End = TLongWorkEnd::Abandoned;
    res.Error = "the program is ending";
    return res;
  }
  if (uiProgress && state->reported.load()) uiProgress(state->done.load(), state->total.load());
  res.End = end;
  res.Error = error;
  return res;
}
