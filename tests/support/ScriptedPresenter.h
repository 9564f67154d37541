#pragma once
// Presenters for tests; none of them ever opens a window on its own.
//
// StrictPresenter, installed by the test main, fails the running test on any
// box, input, file chooser or modal dialog, and answers Cancel: a test that
// opens one must script it.
//
// ScriptedPresenter records every request and answers from queues. With the
// queue empty a box is answered OK and an input box OK with the value
// unchanged; a file chooser or a dialog with nothing scripted fails the test
// and is answered Cancel.
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/Util.h"

class StrictPresenter : public IMessagePresenter {
 public:
  bool Show(const MsgBoxRequest& req) override;
  bool Input(const InputBoxRequest& req, QString& value) override;
  bool ChooseFile(const FileDialogRequest& req, QString& path) override;
  int RunDialog(QDialog& dialog) override;
};

class ScriptedPresenter : public IMessagePresenter {
 public:
  struct State {
    std::vector<MsgBoxRequest> boxes;
    std::vector<InputBoxRequest> inputs;
    std::vector<FileDialogRequest> files;
    std::deque<bool> answers;                   // next box answers: true = OK
    std::deque<std::optional<QString>> typed;   // next input answers: text = OK with it, nullopt = Cancel
    std::deque<std::optional<QString>> chosen;  // next file answers: path, nullopt = Cancel
    // Answers the modal dialogs (fills and closes the dialog, returns its result).
    std::function<int(QDialog&)> dialogs;
  };

  explicit ScriptedPresenter(std::shared_ptr<State> state) : state_(std::move(state)) {}
  bool Show(const MsgBoxRequest& req) override;
  bool Input(const InputBoxRequest& req, QString& value) override;
  bool ChooseFile(const FileDialogRequest& req, QString& path) override;
  int RunDialog(QDialog& dialog) override;

 private:
  std::shared_ptr<State> state_;
};

// Installs a ScriptedPresenter for its lifetime and puts the previous one back.
class ScopedScriptedPresenter {
 public:
  ScopedScriptedPresenter();
  ~ScopedScriptedPresenter();
  ScopedScriptedPresenter(const ScopedScriptedPresenter&) = delete;
  ScopedScriptedPresenter& operator=(const ScopedScriptedPresenter&) = delete;

  ScriptedPresenter::State& state() { return *state_; }
  std::vector<MsgBoxRequest>& boxes() { return state_->boxes; }
  std::vector<InputBoxRequest>& inputs() { return state_->inputs; }
  std::vector<FileDialogRequest>& files() { return state_->files; }
  void Answer(bool ok) { state_->answers.push_back(ok); }
  void Type(std::optional<QString> text) { state_->typed.push_back(std::move(text)); }
  void Choose(std::optional<QString> path) { state_->chosen.push_back(std::move(path)); }
  void AnswerDialogs(std::function<int(QDialog&)> runner) { state_->dialogs = std::move(runner); }

 private:
  std::shared_ptr<ScriptedPresenter::State> state_;
  std::unique_ptr<IMessagePresenter> previous_;
};

// For its lifetime modal dialogs are run by runner; boxes, inputs and file
// choosers still go to the presenter that was in place. A test that drives a
// real dialog from a timer runs it with [](QDialog& d) { return d.exec(); }.
class ScopedDialogRunner {
 public:
  explicit ScopedDialogRunner(std::function<int(QDialog&)> runner);
  ~ScopedDialogRunner();
  ScopedDialogRunner(const ScopedDialogRunner&) = delete;
  ScopedDialogRunner& operator=(const ScopedDialogRunner&) = delete;

  // Runs the dialog for real (headless on the offscreen platform).
  static int Exec(QDialog& dialog);

 private:
  std::unique_ptr<IMessagePresenter> previous_;
};
