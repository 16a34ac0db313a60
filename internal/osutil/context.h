#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orven::osutil {

// A cancellation signal handed down to work that may have to stop early.
// Copies share the same state.
class Context {
 public:
  // Never cancelled.
  static Context Background() { return Context(nullptr); }

  bool Cancelled() const;

  // Runs `fn` on cancellation (at once when already cancelled). Returns an id
  // for Forget, or -1 when `fn` will never run.
  int OnCancel(std::function<void()> fn) const;
  void Forget(int id) const;

 private:
  friend class CancelSource;
  struct State {
    std::mutex mu;
    bool cancelled = false;
    int nextId = 0;
    std::map<int, std::function<void()>> callbacks;
  };
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Owns a cancellable context.
class CancelSource {
 public:
  CancelSource();
  Context context() const { return Context(state_); }
  void Cancel();

 private:
  std::shared_ptr<Context::State> state_;
};

}  // namespace orven::osutil
