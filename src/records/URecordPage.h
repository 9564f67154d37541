#pragma once
// The record page "录音记录" (TabHistory) of the main window: the filter panel,
// the record and statistics grids with their page bars and footers, the record
// query and the page loads, and the option cell and "下载录音" button that play
// and queue recordings.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QAction;
class QListWidget;
class QPainter;
class QRect;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolBar;
class TCallLogModel;
class TGridFooter;
class TPageBar;
class TRecordGridLook;
struct TCallLogRow;
class TStatisticModel;
struct TFrameIcons;
struct TRecFile;
struct TRecordTotals;
struct TStatTotals;

// What the record page asks of its neighbours (the download threads and their
// dialog); set by the main window when it builds the page. An empty entry does
// nothing (and reports false).
struct TRecordPageLinks {
  // "同步本地记录": the record-database synchronisation.
  std::function<void()> SyncRecords;
  // A download runs (its progress dialog is shown).
  std::function<bool()> DownloadRunning;
  // Appends queue items to the recording-file queue; false when there is none.
  std::function<bool(const std::vector<std::string>& items)> QueueDownloads;
  // Opens the progress dialog with the caption and wakes the download thread.
  std::function<void(const QString& caption)> StartDownloads;
  // The progress pane pbMisc of the status bar: shown with the parts done of a total,
  // and hidden again.
  std::function<void(int64_t done, int64_t total)> ShowProgress;
  std::function<void()> HideProgress;
};

class TRecordPage : public QWidget {
  Q_OBJECT

 public:
  // icons: the frame's pictures (the option column); kept by the frame.
  explicit TRecordPage(const TFrameIcons* icons, QWidget* parent = nullptr);
  ~TRecordPage() override;

  TRecordPageLinks Links;

  // Filter panel "查询选项".
  QWidget* AdvPanel3 = nullptr;
  QDateTimeEdit* dtpStat = nullptr;
  QDateTimeEdit* dtpEnd = nullptr;
  QLineEdit* edtCalledName = nullptr;
  QListWidget* listFind = nullptr;  // name suggestions under edtCalledName
  QLineEdit* edtLineNo = nullptr;
  QLineEdit* edtCalledNo = nullptr;
  QComboBox* cbbCallType = nullptr;
  QComboBox* cbbSetLevel = nullptr;
  QLineEdit* edtChannelId = nullptr;
  QLineEdit* edtTLst = nullptr;
  QLineEdit* edtTLEd = nullptr;
  QCheckBox* chkStaticAllLineNo = nullptr;
  QPushButton* btnSearchLog = nullptr;   // "查询"
  QPushButton* btnDownLoad = nullptr;    // "下载录音"
  QPushButton* btnSynCall = nullptr;     // "同步本地记录"
  QPushButton* btnOpenRecDir = nullptr;  // "打开录音目录"

  // Result pages.
  QTabWidget* PageQuery = nullptr;
  QWidget* tabRecDetail = nullptr;  // "详细记录"
  QWidget* tabRecStatic = nullptr;  // "录音统计"
  QToolBar* tbCallLog = nullptr;       // items added by the export and save-as pages
  QToolBar* MlSkinToolbar1 = nullptr;  // items added by the export page
  QTableView* dbGridCallLog = nullptr;
  TGridFooter* dbGridCallLogFooter = nullptr;
  QTableView* DBGridStatic = nullptr;
  TGridFooter* DBGridStaticFooter = nullptr;
  QLabel* lbLogFooter = nullptr;
  TPageBar* mlCBarLog = nullptr;
  QLineEdit* EdtPageLog = nullptr;
  QPushButton* btnSkipLog = nullptr;
  QComboBox* cbbPageSizeLog = nullptr;
  QLabel* lbStaticFooter = nullptr;  // hidden
  TPageBar* CountBarStatic = nullptr;
  QLineEdit* edtPageStatic = nullptr;
  QPushButton* btnSkipStatic = nullptr;
  QComboBox* cbbPageSizeStatic = nullptr;

  // The rows shown: one page of RecordCall and one page of tempStatic.
  TCallLogModel* qryCallLog = nullptr;
  TStatisticModel* QryStatistic = nullptr;
  // Count and total of the last record query; null while "closed" (no count yet, or the
  // last query stopped at the length limit or failed to count).
  std::shared_ptr<TRecordTotals> QryFootDetail;
  // Sums of tempStatic after a level-0 query; null while closed.
  std::shared_ptr<TStatTotals> QryFootStatic;

  // The condition of the last query that counted and the values of its markers.
  std::string FRecordFilter;
  std::vector<std::string> FRecordFilterValues;
  int32_t FCallLogPageSize = 20;
  int32_t FStatPageSize = 20;

  // Handlers of the record query and the pages.
  void btnSearchLogClick(QObject* sender = nullptr);
  void mlCBarLogNumChanged();
  void EdtPageLogKeyDown(int key);
  void btnSkipLogClick(QObject* sender = nullptr);
  void cbbPageSizeLogChange();
  void CountBarStaticNumChanged();
  void edtPageStaticKeyDown(int key);
  void btnSkipStaticClick(QObject* sender = nullptr);
  void cbbPageSizeStaticChange();
  void dbGridCallLogFooterCalc(int column, QString& value);
  void DBGridStaticFooterCalc(int column, QString& value);

  // "同步本地记录": starts the record-database synchronisation (also run by the
  // start-up after "是否需要同步录音记录？").
  void btnSynCallClick();
  // Reloads the shown page of records after a synchronisation, when one is shown.
  void RefreshRecordsAfterSync();

  // Click on a cell of dbGridCallLog; ARow 0 is the title row, data rows count from 1.
  void dbGridCallLogClickCell(int ARow, int ACol);
  void btnDownLoadClick();
  // Appends one item per segment of a record to the download queue. False (nothing
  // appended) when a name holds a comma, which would shift the item's fields.
  bool QueueRecordingFiles(const std::string& fileName, const std::string& baseName,
                           const std::string& extension, const TRecFile& rec);
  void StartRecordingDownload(const QString& caption);
  // Plays a recording that is on disk (the play branch of the option cell).
  void PlayRecording(const std::string& fileName, const std::string& baseName,
                     const std::string& extension);

  // The toolbar items: tbCallLog "导入" (hidden), "结果导出", "定位文件" (hidden),
  // "录音另存", "删除录音" (hidden); MlSkinToolbar1 "结果导出".
  QAction* tbCallLogItems[5] = {};
  QAction* MlSkinToolbar1Item1 = nullptr;
  // The look of the two grids (their models are these proxies over qryCallLog and
  // QryStatistic).
  TRecordGridLook* dbGridCallLogLook = nullptr;
  TRecordGridLook* DBGridStaticLook = nullptr;

  // Name suggestions under edtCalledName.
  void edtCalledNameChange();
  // Fills list with the customer names that contain text (the placeholder when none).
  // A database error is thrown; the list then keeps its items.
  void FillNameSuggestions(QListWidget* list, const QString& text);
  void listFindDrawItem(QPainter* painter, int index, const QRect& rect, bool selected);
  void listFindDblClick();

  // "结果导出" of the record tab and of the statistics tab.
  void tbCallLogItems1Click();
  void MlSkinToolbar1Items1Click();
  // "录音另存": copies the segment files of the selected record into a chosen folder.
  void tbCallLogItems3Click();
  // "打开录音目录": the folder of the current device's recordings in the file browser.
  void btnOpenRecDirClick();
  // The selected call record (the grid's active row), null when there is none.
  const TCallLogRow* CurrentCallLogRow() const;

 private:
  void RecountRecords();
  bool DownloadRunning() const;
  // The parts of the page, built in this order by the constructor.
  void BuildFilterPanel();
  void BuildResultPages();
  void SetGridColumns();
  void ConnectHandlers();
  // Suggestions, grid look, toolbar items and the recordings folder; after the above.
  void SetupPeriphery();
  void SetupNameSuggestions();
  void SetupGridLook();
  void SetupToolbars();
  // The save dialog of the exports; false when cancelled. file: the name written to.
  bool AskExportFile(std::string& file);
  // One result tab: toolbar, grid with its footer, count label and paging bar.
  struct TGridPageParts {
    QWidget*& tab;
    QToolBar*& toolbar;
    QTableView*& grid;
    TGridFooter*& footer;
    QLabel*& countLabel;
    TPageBar*& bar;
    QLineEdit*& pageEdit;
    QPushButton*& go;
    QComboBox*& sizeBox;
  };
  struct TGridPageNames {
    const char *tab, *caption, *toolbar, *grid, *countLabel, *bar, *pageEdit, *go, *sizeBox;
  };
  void BuildGridPage(const TGridPageNames& names, const TGridPageParts& parts);
  // Goes to the page typed into edit on bar; a text that is no integer throws EConvertError.
  static void GoToTypedPage(TPageBar* bar, const QLineEdit* edit);

  const TFrameIcons* icons_ = nullptr;
};
