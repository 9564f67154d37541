#include "support/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <QDialog>

namespace {

const char* KindName(TFileDialogKind k) {
  switch (k) {
    case TFileDialogKind::Open: return "open";
    case TFileDialogKind::Save: return "save";
    case TFileDialogKind::Folder: return "folder";
  }
  return "?";
}

// Boxes, inputs and file choosers to an inner presenter; dialogs to a runner.
class DialogRunnerPresenter : public IMessagePresenter {
 public:
  DialogRunnerPresenter(IMessagePresenter* inner, std::function<int(QDialog&)> runner)
      : inner_(inner), runner_(std::move(runner)) {}
  bool Show(const MsgBoxRequest& req) override { return inner_->Show(req); }
  bool Input(const InputBoxRequest& req, QString& value) override { return inner_->Input(req, value); }
  bool ChooseFile(const FileDialogRequest& req, QString& path) override { return inner_->ChooseFile(req, path); }
  int RunDialog(QDialog& dialog) override { return runner_(dialog); }
  void SetInner(IMessagePresenter* inner) { inner_ = inner; }

 private:
  IMessagePresenter* inner_;
  std::function<int(QDialog&)> runner_;
};

}  // namespace

bool StrictPresenter::Show(const MsgBoxRequest& req) {
  ADD_FAILURE() << "unscripted message box \"" << req.title.toStdString() << "\": " << req.text.toStdString();
  return false;
}

bool StrictPresenter::Input(const InputBoxRequest& req, QString&) {
  ADD_FAILURE() << "unscripted input box \"" << req.caption.toStdString() << "\": " << req.prompt.toStdString();
  return false;
}

bool StrictPresenter::ChooseFile(const FileDialogRequest& req, QString&) {
  ADD_FAILURE() << "unscripted " << KindName(req.kind) << " dialog \"" << req.caption.toStdString() << "\"";
  return false;
}

int StrictPresenter::RunDialog(QDialog& dialog) {
  ADD_FAILURE() << "unscripted modal dialog " << dialog.metaObject()->className() << " \""
                << dialog.objectName().toStdString() << "\"";
  return QDialog::Rejected;
}

bool ScriptedPresenter::Show(const MsgBoxRequest& req) {
  state_->boxes.push_back(req);
  if (state_->answers.empty()) return true;
  const bool ok = state_->answers.front();
  state_->answers.pop_front();
  return ok;
}

bool ScriptedPresenter::Input(const InputBoxRequest& req, QString& value) {
  state_->inputs.push_back(req);
  if (state_->typed.empty()) return true;
  std::optional<QString> t = state_->typed.front();
  state_->typed.pop_front();
  // Cancel uses up its queue entry and leaves value untouched.
  if (!t) return false;
  value = *t;
  return true;
}

bool ScriptedPresenter::ChooseFile(const FileDialogRequest& req, QString& path) {
  state_->files.push_back(req);
  if (state_->chosen.empty()) {
    ADD_FAILURE() << "unscripted " << KindName(req.kind) << " dialog \"" << req.caption.toStdString() << "\"";
    return false;
  }
  std::optional<QString> p = state_->chosen.front();
  state_->chosen.pop_front();
  if (!p) return false;
  path = *p;
  return true;
}

int ScriptedPresenter::RunDialog(QDialog& dialog) {
  if (!state_->dialogs) return StrictPresenter().RunDialog(dialog);
  return state_->dialogs(dialog);
}

ScopedScriptedPresenter::ScopedScriptedPresenter() : state_(std::make_shared<ScriptedPresenter::State>()) {
  previous_ = SetMessagePresenter(std::make_unique<ScriptedPresenter>(state_));
}

ScopedScriptedPresenter::~ScopedScriptedPresenter() { SetMessagePresenter(std::move(previous_)); }

ScopedDialogRunner::ScopedDialogRunner(std::function<int(QDialog&)> runner) {
  // The previous presenter stays owned here; the forwarder only borrows it.
  auto forwarder = std::make_unique<DialogRunnerPresenter>(nullptr, std::move(runner));
  DialogRunnerPresenter* f = forwarder.get();
  previous_ = SetMessagePresenter(std::move(forwarder));
  f->SetInner(previous_.get());
}

ScopedDialogRunner::~ScopedDialogRunner() { SetMessagePresenter(std::move(previous_)); }

int ScopedDialogRunner::Exec(QDialog& dialog) { return dialog.exec(); }
