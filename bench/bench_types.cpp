// The customer-type tree on a chain of 30,000 nested types in CustomerType (a copy of
// the shipped record.db): the part of the start-up after the login that the types
// take (the tree loaded from the table and saved as "typevw.tvw", the root expanded,
// the customer list filled), and the customer dialog's reading of that file, beside
// the sqlite3 shell reading the same rows; rotated order, min and median.
//
//   bench_types [types] [rounds]     (default 30000 types, 5 rounds)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/UGlobals.h"
#include "customers/UCustomerPage.h"
#include "customers/UTypeTreeFile.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "mainwindow/UMainFrm.h"
#include "support/TypeChain.h"
#include "BenchFigures.h"

using bench::Figures;
using bench::Of;

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int types = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  int qargc = 1;
  QApplication app(qargc, argv);

  QTemporaryDir tmp;
  AppPath = tmp.path().toStdString() + "/";
  DataPath = AppPath + "Data/";
  QDir().mkpath(QString::fromStdString(DataPath));
  const std::string db = DataPath + "record.db";
  if (!QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(db))) {
    std::printf("no shipped database at %s\n", TOLVEK_SHIPPED_DB);
    return 1;
  }
  QFile::setPermissions(QString::fromStdString(db), QFile::ReadOwner | QFile::WriteOwner);
  {
    sql::Database d;
    d.Open(db);
    testsupport::InsertTypeChain(d, types);
  }

  TdmRec dm;
  if (!dm.OpenDatabase()) return 1;
  dmRec = &dm;
  int shown = 0;
  std::vector<double> startOurs, dialogOurs, shell;
  const std::string shellCmd = std::string(SQLITE3_SHELL) + " '" + db +
                               "' 'select * from CustomerType order by parent_id, seq' > /dev/null";
  {
    TfrmMain frm;
    // The frame points the folders at the program's own; back to the copy.
    AppPath = tmp.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    for (int r = 0; r < rounds; ++r) {
      const auto ours = [&] {
        const auto a = Clock::now();
        frm.CustomerPage->LoadCustomerTypes();
        frm.CustomerPage->ExpandTypeRoot();
        frm.CustomerPage->ResetCustomerFilter();
        startOurs.push_back(MsSince(a));
        const auto b = Clock::now();
        const std::vector<TTypeTreeNode> file = LoadTypeTreeFile(TypeTreeFilePath());
        dialogOurs.push_back(MsSince(b));
        shown = 0;
        QTreeWidgetItem* n = frm.CustomerPage->tvType->topLevelItem(0);
        for (; n; n = n->childCount() ? n->child(0) : nullptr) ++shown;
      };
      const auto plain = [&] {
        const auto a = Clock::now();
        if (std::system(shellCmd.c_str()) != 0) std::printf("the shell failed\n");
        shell.push_back(MsSince(a));
      };
      bench::Rotated(r, ours, plain);
    }
  }
  dmRec = nullptr;
  const Figures so = Of(startOurs), dl = Of(dialogOurs), sh = Of(shell);
  std::printf("chain of %d types, %d levels shown (the root included)\n", types, shown);
  std::printf("start-up's type tree and list: min %8.1f med %8.1f ms (target <= 5000 ms: %s)\n", so.min, so.median,
              so.median <= 5000 ? "PASS" : "MISS");
  std::printf("dialog's reading of the file:  min %8.2f med %8.2f ms\n", dl.min, dl.median);
  std::printf("sqlite3 shell, the same rows:  min %8.1f med %8.1f ms\n", sh.min, sh.median);
  return 0;
}
