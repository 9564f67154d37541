#pragma once
// A message presenter for tests: records every box and input request and
// answers from queues. With the queue empty a box is answered OK and an input
// box OK with the value unchanged. No window is ever opened.
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "common/Util.h"

class ScriptedPresenter : public IMessagePresenter {
 public:
  struct State {
    std::vector<MsgBoxRequest> boxes;
    std::vector<InputBoxRequest> inputs;
    std::deque<bool> answers;                   // next box answers: true = OK
    std::deque<std::optional<QString>> typed;   // next input answers: text = OK with it, nullopt = Cancel
  };

  explicit ScriptedPresenter(std::shared_ptr<State> state) : state_(std::move(state)) {}
  bool Show(const MsgBoxRequest& req) override;
  bool Input(const InputBoxRequest& req, QString& value) override;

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
  void Answer(bool ok) { state_->answers.push_back(ok); }
  void Type(std::optional<QString> text) { state_->typed.push_back(std::move(text)); }

 private:
  std::shared_ptr<ScriptedPresenter::State> state_;
  std::unique_ptr<IMessagePresenter> previous_;
};
