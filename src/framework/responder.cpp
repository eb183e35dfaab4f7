/*
 * Makes Responder answer once: the atomic exchange lets only the first resolve or reject reach the
 * sink, and a default-constructed Responder, having no shared state, ignores every call.
 */
#include "framework/invocation.h"

namespace parlune::fw {

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Responder::resolve(std::string json_text) const {
  if (shared_ && !shared_->answered.exchange(true)) shared_->sink(true, std::move(json_text));
}

void Responder::reject(std::string error_text) const {
  if (shared_ && !shared_->answered.exchange(true)) shared_->sink(false, std::move(error_text));
}

bool Responder::answered() const { return shared_ && shared_->answered.load(); }

}  // namespace parlune::fw
