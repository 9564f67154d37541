#include "customers/UCustomerPage.h"

#include "customers/UTypeTreeFile.h"
#include "customers/UTypeTreeLoad.h"
#include "data/URecdm.h"

TCustomerPage::TCustomerPage(const TFrameIcons* icons, QWidget* parent) : QWidget(parent), icons_(icons) {
  setObjectName("TabUser");
  TypeTree = std::make_shared<TTypeTreeNode>(TypeTreeRoot());
}

TCustomerPage::~TCustomerPage() = default;

void TCustomerPage::btnSearchClick() { ++CustomerListReloads; }

void TCustomerPage::LoadCustomerTypes() {
  TTypeTreeNode root = TypeTreeRoot();
  if (dmRec) root = BuildTypeTree(dmRec->Conn);
  TypeTree = std::make_shared<TTypeTreeNode>(std::move(root));
  SaveTypeTree();
}

bool TCustomerPage::SaveTypeTree() {
  if (!TypeTree) return false;
  return SaveTypeTreeFile(TypeTreeFilePath(), {*TypeTree});
}
