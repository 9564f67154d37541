#pragma once
// The cloud-seat state page: the lines the seat may watch, one row each, with
// line number, name, cloud-seat account and seat state, page by page. It is
// refilled only by its own controls (showing, page, page size, refresh), never
// by the device's state notices.
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TPageBar;

// Reloads the parameters of a line (-1: all lines) from the device; set where
// the program is put together (the main window's LoadLineParams).
extern std::function<void(int line)> LoadLineParamsHook;

class TfrmStateSyn : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmStateSyn(QWidget* parent = nullptr);
  ~TfrmStateSyn() override;

  // Fills the current page from the state notice and the line table.
  void RefreshGrid();

  // Handlers.
  void FormCreate();
  void FormShow();
  void cbbPageCntChange();
  void gridStatSynResize();
  void mlcb1NumChanged();
  void btnSkipClick();
  void btnRefreshClick();

  int PageSize() const { return FPageSize; }

  QTableWidget* gridStatSyn = nullptr;
  QWidget* pnlBottom = nullptr;
  QPushButton* btnRefresh = nullptr;
  TPageBar* mlcb1 = nullptr;
  QLineEdit* edtSkip = nullptr;
  QPushButton* btnSkip = nullptr;
  QComboBox* cbbPageCnt = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  int FPageSize = 1;
  bool FRefreshing = false;  // a page-count change inside RefreshGrid raises NumChanged
  int AdaptiveSize() const;
};

// The page, made by the first ShowStateSynPage and kept for the run.
extern TfrmStateSyn* frmStateSyn;

// Creates frmStateSyn the first time in the container (owner and parent),
// then shows it and brings it to the front.
void ShowStateSynPage(QWidget* container);
