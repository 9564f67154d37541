#pragma once
// Long work of a page (the exports, the customer import, emptying the customer
// book) on a thread of its own with a connection of its own to the file
// dmRec->Conn has open, opened as the program opens record.db. For the user the
// page stays as modal as a click handler that does the work itself: its controls
// are disabled until the work has ended, the progress pane steps, and the
// handler goes on with its boxes only when the work is done. Meanwhile the
// event loop runs: pop-ups, the call area, the status panes and the clock go on.
//
//   TLongWorkResult r = RunLongWork(this, [&](sql::Database& db, const xlsx::TProgress& progress) {
//     outcome = ExportSomething(db, ..., progress);
//   }, [this](int64_t done, int64_t total) { ProgressStep(done, total); });
//
// RunLongWork returns only after the job has ended, so what the job refers to on
// the caller's stack stays valid while it runs. The job must not touch widgets or
// dmRec->Conn. It gets a progress callback for its own thread; the page's
// callback runs on the user-interface thread with the latest figures (at most
// one call queued at a time), and once more with the last figures before
// RunLongWork returns.
//
// When the program is told to end while the job runs (the application's event
// loop quits), the job is stopped: its progress callback throws TLongWorkStopped,
// its statement is interrupted, and it is joined; the result is Abandoned and the
// caller shows nothing. A second job for a page that is still running one is
// refused (Busy) without running.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/XlsxWriter.h"

namespace sql {
class Database;
}

enum class TLongWorkEnd {
  Done,          // the job ran to its end
  NoConnection,  // the job's connection could not be opened; the job did not run
  Failed,        // the job threw; Error says what
  Abandoned,     // the program is ending; the job was stopped
  Busy,          // the page runs a job already; this one did not run
};

struct TLongWorkResult {
  TLongWorkEnd End = TLongWorkEnd::Failed;
  std::string Error;
  bool Ok() const { return End == TLongWorkEnd::Done; }
};

// Thrown by the job's progress callback once the job is to stop.
class TLongWorkStopped : public std::runtime_error {
 public:
  TLongWorkStopped() : std::runtime_error("stopped: the program is ending") {}
};

using TLongWorkJob = std::function<void(sql::Database& db, const xlsx::TProgress& progress)>;

// User-interface thread. page may be null (nothing is disabled then).
TLongWorkResult RunLongWork(QWidget* page, const TLongWorkJob& job, const xlsx::TProgress& uiProgress = {});
// Whether page runs a job now (a second click is then ignored).
bool LongWorkRunning(const QWidget* page);
// Jobs running now, on any page.
int LongWorksRunning();
