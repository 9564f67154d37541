#pragma once
// The customer page "客户管理" (TabUser) of the main window: the customer-type
// tree and the customer list. The main window's frame places its dial box on
// this page as well.
#include <QWidget>

#include <memory>

struct TFrameIcons;
struct TTypeTreeNode;

class TCustomerPage : public QWidget {
  Q_OBJECT

 public:
  // icons: the frame's pictures (edit and delete of the customer grid); kept by the frame.
  explicit TCustomerPage(const TFrameIcons* icons, QWidget* parent = nullptr);
  ~TCustomerPage() override;

  // Reloads the customer list with the current search; every customer
  // operation ends with it.
  void btnSearchClick();
  // How many times the customer list was reloaded.
  int CustomerListReloads = 0;

  // The customer-type tree: its root with every type below it. Only the root
  // until LoadCustomerTypes runs.
  std::shared_ptr<TTypeTreeNode> TypeTree;
  // Rebuilds TypeTree from the table CustomerType, then saves the tree file.
  void LoadCustomerTypes();
  // Writes TypeTree to the tree file; false on any failure, nothing reported.
  bool SaveTypeTree();

 private:
  const TFrameIcons* icons_ = nullptr;
};
