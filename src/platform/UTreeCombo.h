#pragma once
// A combo box whose drop-down is a tree: the text field shows the caption of the
// chosen node, the drop-down lists the whole tree. Nodes carry an ID text and a
// level text beside their caption.
#include <QWidget>

class QFrame;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class TTreeCombo : public QWidget {
  Q_OBJECT

 public:
  static constexpr int IDTextRole = Qt::UserRole;
  static constexpr int LevelTextRole = Qt::UserRole + 1;

  explicit TTreeCombo(QWidget* parent = nullptr);
  ~TTreeCombo() override;

  // The tree shown in the drop-down.
  QTreeWidget* Tree() const { return tree_; }
  // A free integer of the owner (the chosen type's ID).
  int Tag = 0;

  QString text() const;
  void setText(const QString& text);

  bool IsDroppedDown() const;
  void ShowDropDown();
  void HideDropDown();
  // Makes item the chosen node: its caption in the text field, the drop-down
  // closed, SelectionChange emitted.
  void SelectNode(QTreeWidgetItem* item);
  QTreeWidgetItem* SelectedNode() const { return selected_; }

 signals:
  void SelectionChange(QTreeWidgetItem* item);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_ = nullptr;
  QFrame* popup_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QTreeWidgetItem* selected_ = nullptr;
};
