/*
 * Builds and searches chains of immutable nodes that copies of an error share, so the node's
 * address serves as the error's identity.
 */
#include "errors/error.h"

namespace orven {

Error::Error(std::string text)
    : node_(std::make_shared<const Node>(Node{std::move(text), nullptr, std::nullopt})) {}

Error Error::System(std::string text, int code) {
  return Error(std::make_shared<const Node>(Node{std::move(text), nullptr, code}));
}

Error Error::Wrap(std::string prefix, const Error& cause, std::string suffix) {
  std::string text = std::move(prefix);
  text += cause.Text();
  text += suffix;
  // Sharing the cause's node, not copying it, is what lets Is find the cause later.
  return Error(std::make_shared<const Node>(Node{std::move(text), cause.node_, std::nullopt}));
}

const std::string& Error::Text() const {
  static const std::string empty;
  return node_ ? node_->text : empty;
}

Error Error::Unwrap() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::Is(const Error& target) const {
  // An empty target matches only an empty error.
  if (!target.node_) return !node_;
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    // Compares addresses, so two errors built separately from equal text do not match.
    if (n == target.node_.get()) return true;
  }
  return false;
}

std::optional<int> Error::SystemCode() const {
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    if (n->code) return n->code;
  }
  return std::nullopt;
}

}  // namespace orven
