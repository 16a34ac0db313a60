#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orven {

// An error value: empty (no error) or a text with an optional wrapped cause.
// Wrapping keeps the cause reachable, so callers can ask whether a given
// error, or a system error code, lies anywhere in the chain.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text);

  // An error from the operating system; `code` is errno (or a Windows error code).
  static Error System(std::string text, int code);

  // The text is prefix + cause's text + suffix, and the cause stays reachable.
  static Error Wrap(std::string prefix, const Error& cause, std::string suffix = "");

  explicit operator bool() const { return node_ != nullptr; }
  const std::string& Text() const;

  // The wrapped cause, or an empty error.
  Error Unwrap() const;

  // True when `target` is this error or one of its causes (same identity).
  bool Is(const Error& target) const;

  // The first system error code in the chain, if any.
  std::optional<int> SystemCode() const;

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    std::optional<int> code;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// A value or an error.
template <class T>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}
  Expected(Error err) : err_(std::move(err)) {}

  bool ok() const { return !err_; }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const Error& error() const { return err_; }

 private:
  std::optional<T> value_;
  Error err_;
};

}  // namespace orven
