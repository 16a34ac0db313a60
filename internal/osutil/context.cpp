/*
 * Runs registered callbacks when a shared state is cancelled; one mutex guards both flag and map,
 * so a callback is either stored ahead of the cancellation or run at once by OnCancel.
 */
#include "osutil/context.h"

#include <vector>

namespace orven::osutil {

bool Context::Cancelled() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->cancelled;
}

int Context::OnCancel(std::function<void()> fn) const {
  if (!state_) return -1;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->cancelled) {
      int id = state_->nextId++;
      state_->callbacks[id] = std::move(fn);
      return id;
    }
  }
  fn();
  return -1;
}

void Context::Forget(int id) const {
  if (!state_ || id < 0) return;
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->callbacks.erase(id);
}

CancelSource::CancelSource() : state_(std::make_shared<Context::State>()) {}

void CancelSource::Cancel() {
  std::map<int, std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  // The mutex is free again here, so a callback may itself call Cancelled or Forget without
  // deadlock.
  for (auto& [id, fn] : callbacks) fn();
}

}  // namespace orven::osutil
