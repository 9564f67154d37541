/*
 * Keeps the main window's customer-type tree: a bare root at setup, then a tree built from the
 * database, which is handed to the tree file writer at once.
 */
#include "mainwindow/UMainFrm.h"

#include "customers/UTypeTreeFile.h"
#include "customers/UTypeTreeLoad.h"
#include "data/URecdm.h"

void TfrmMain::SetupCustomers() { TypeTree = std::make_shared<TTypeTreeNode>(TypeTreeRoot()); }

void TfrmMain::btnSearchClick() {
  ++CustomerListReloads;
}

void TfrmMain::LoadCustomerTypes() {
  TTypeTreeNode root = TypeTreeRoot();
  // Without dmRec the bare root replaces the tree.
  if (dmRec) root = BuildTypeTree(dmRec->Conn);
  TypeTree = std::make_shared<TTypeTreeNode>(std::move(root));
  SaveTypeTree();
}

bool TfrmMain::SaveTypeTree() {
  if (!TypeTree) return false;
  return SaveTypeTreeFile(TypeTreeFilePath(), {*TypeTree});
}
