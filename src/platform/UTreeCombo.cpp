/*
 * Shows a read-only line edit and, below it, a tree in a pop-up frame. A left press on the edit
 * reaches eventFilter, which opens or closes the frame; a click or activation in the tree goes to
 * SelectNode, which stores the node before it emits SelectionChange. setText changes the shown
 * text alone and leaves the selected node as it was.
 */
#include "platform/UTreeCombo.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>

TTreeCombo::TTreeCombo(QWidget* parent) : QWidget(parent) {
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  edit_ = new QLineEdit(this);
  edit_->setReadOnly(true);
  edit_->installEventFilter(this);
  lay->addWidget(edit_);
  setFocusProxy(edit_);

  // The tree lies in a pop-up frame, as a combo box's list does: the frame
  // closes on Esc and on a click outside it, and the chosen node stays.
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setObjectName("TreeComboPopup");
  popup_->setFrameShape(QFrame::StyledPanel);
  popup_->setAttribute(Qt::WA_NoMouseReplay);  // a click outside only closes it
  auto* popupLayout = new QVBoxLayout(popup_);
  popupLayout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(popup_);
  tree_->setObjectName("TreeComboDropDown");
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->installEventFilter(this);
  popupLayout->addWidget(tree_);
  popup_->hide();
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { SelectNode(item); });
  // Enter on a node arrives as an activation, not a click, so choosing by keyboard needs this
  // connection.
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { SelectNode(item); });
}

TTreeCombo::~TTreeCombo() = default;

QString TTreeCombo::text() const { return edit_->text(); }
void TTreeCombo::setText(const QString& text) { edit_->setText(text); }

bool TTreeCombo::IsDroppedDown() const { return popup_->isVisible(); }

void TTreeCombo::ShowDropDown() {
  const QPoint below = mapToGlobal(QPoint(0, height()));
  // The list follows the field's width but not below 200 pixels: a field of 120 gets 200, one of
  // 300 gets 300.
  popup_->resize(qMax(width(), 200), 240);
  popup_->move(below);
  popup_->show();
  // Key presses must reach the tree: eventFilter looks for Esc there.
  tree_->setFocus();
}

void TTreeCombo::HideDropDown() { popup_->hide(); }

void TTreeCombo::SelectNode(QTreeWidgetItem* item) {
  // A null item clears the selection, leaves the text alone and is still announced.
  selected_ = item;
  if (item) {
    tree_->setCurrentItem(item);
    edit_->setText(item->text(0));
  }
  HideDropDown();
  emit SelectionChange(item);
}

bool TTreeCombo::eventFilter(QObject* watched, QEvent* event) {
  // The tree view takes Esc for itself; here it closes the drop-down.
  if (watched == tree_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
    HideDropDown();
    return true;
  }
  if (watched == edit_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (IsDroppedDown())
      HideDropDown();
    else
      ShowDropDown();
    // The press is consumed, so the line edit does not act on it as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
