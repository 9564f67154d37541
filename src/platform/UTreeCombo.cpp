/*
 * Builds a combo box from a read-only line edit and a tree shown as a popup. A left press on the
 * field reaches the event filter, which opens or closes the popup; a click or activation in the
 * tree goes to SelectNode, which ends the choice and tells the owner by signal. The owner fills
 * the tree through Tree().
 */
#include "platform/UTreeCombo.h"

#include <QEvent>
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

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("TreeComboDropDown");
  // As a popup the tree is a window of its own although it has a parent, so ShowDropDown must
  // place it in global coordinates.
  tree_->setWindowFlags(Qt::Popup);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->hide();
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { SelectNode(item); });
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) { SelectNode(item); });
}

TTreeCombo::~TTreeCombo() = default;

QString TTreeCombo::text() const { return edit_->text(); }
void TTreeCombo::setText(const QString& text) { edit_->setText(text); }

bool TTreeCombo::IsDroppedDown() const { return tree_->isVisible(); }

void TTreeCombo::ShowDropDown() {
  const QPoint below = mapToGlobal(QPoint(0, height()));
  tree_->resize(qMax(width(), 200), 240);
  tree_->move(below);
  tree_->show();
  tree_->setFocus();
}

void TTreeCombo::HideDropDown() { tree_->hide(); }

void TTreeCombo::SelectNode(QTreeWidgetItem* item) {
  selected_ = item;
  // Null clears the chosen node but leaves the field's text as it was; the signal is still
  // emitted, with null.
  if (item) {
    tree_->setCurrentItem(item);
    edit_->setText(item->text(0));
  }
  HideDropDown();
  emit SelectionChange(item);
}

bool TTreeCombo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (IsDroppedDown())
      HideDropDown();
    else
      ShowDropDown();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
