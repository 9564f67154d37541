/*
 * Records each request, then takes its answer from the front of a queue. The scoped class shares
 * the State with the presenter it installs, so a test can script and inspect it after handing the
 * presenter over.
 */
#include "support/ScriptedPresenter.h"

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

ScopedScriptedPresenter::ScopedScriptedPresenter() : state_(std::make_shared<ScriptedPresenter::State>()) {
  previous_ = SetMessagePresenter(std::make_unique<ScriptedPresenter>(state_));
}

ScopedScriptedPresenter::~ScopedScriptedPresenter() { SetMessagePresenter(std::move(previous_)); }
