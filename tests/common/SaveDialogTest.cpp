// The program's own save dialog, run through the presenter's dialog seam: a
// plain dialog that asks no overwrite question, since the caller may still add
// an extension to the name the user typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "common/Util.h"
#include "support/ScriptedPresenter.h"

namespace {

TEST(SaveDialog, PlainWithoutAnOverwriteQuestion) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.filePath("c.csv");
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept");
  }
  // A dialog run anywhere but through the seam would wait for a user: close it.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
        ADD_FAILURE() << "a dialog ran outside the presenter: " << d->metaObject()->className();
        d->reject();
      }
  });
  watchdog.start(5000);

  // The program's own presenter, with its modal dialogs answered here.
  std::unique_ptr<IMessagePresenter> previous = SetMessagePresenter(nullptr);
  QString chosen;
  int dialogs = 0;
  {
    ScopedDialogRunner runner([&](QDialog& d) {
      ++dialogs;
      auto* fd = qobject_cast<QFileDialog*>(&d);
      if (!fd) {
        ADD_FAILURE() << "not a file dialog: " << d.metaObject()->className();
        return int(QDialog::Rejected);
      }
      EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(fd->windowTitle(), QStringLiteral("Export"));
      EXPECT_EQ(fd->defaultSuffix(), QStringLiteral("xlsx"));
      EXPECT_EQ(fd->nameFilters(), QStringList{QStringLiteral("EXCEL Files(*.xlsx)")});
      // With the question on, accepting the name of an existing file would ask it.
      EXPECT_TRUE(fd->testOption(QFileDialog::DontConfirmOverwrite));
      if (!fd->testOption(QFileDialog::DontConfirmOverwrite)) return int(QDialog::Rejected);
      fd->selectFile(existing);
      static_cast<QDialog*>(fd)->accept();  // as the dialog's Save button does
      return fd->result();
    });
    chosen = SaveFileDialog(QStringLiteral("Export"), dir.path(), QString(), QStringLiteral("EXCEL Files(*.xlsx)"),
                            QStringLiteral("xlsx"));
  }
  SetMessagePresenter(std::move(previous));
  watchdog.stop();
  EXPECT_EQ(dialogs, 1);
  // The typed name comes back as it is; the file is not touched by the dialog.
  EXPECT_EQ(chosen, existing);
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("kept"));
}

}  // namespace
