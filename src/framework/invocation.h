#pragma once
// One page call as the framework hands it on: command key, arguments, caller and responder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "config/permission_table.h"

namespace parlune::fw {

using Bytes = std::vector<std::uint8_t>;

// A page sends either JSON arguments or a byte payload.
using Payload = std::variant<nlohmann::json, Bytes>;

// Answers one page call exactly once, from any thread. Later answers are ignored.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;  // ok: JSON text; else error text

  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(std::string json_text) const;  // resolves the page's promise with this JSON
  void reject(std::string error_text) const;  // rejects it with this text
  bool answered() const;

 private:
  struct Shared {
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<Shared> shared_;
};

// Reads a call's arguments. The bridge runs it only once the call is admitted, so a
// refused call never pays for what it carries; an error rejects the call with its text.
using ArgsLoader = std::function<Result<Payload>()>;

struct Invocation {
  std::string command;       // the command key, as the page sent it, every byte of it
  Payload args;              // JSON object as a rule
  ArgsLoader load_args;      // when set, gives `args` once the call is admitted
  std::string window_label;  // the calling window, taken from the web view itself
  std::string webview_label;
  PageOrigin origin = PageOrigin::local();
  // The calling document: a number the window's backend gives each document its web
  // view commits to (a reload or navigation makes a new one).
  std::uint64_t page = 0;
  Responder responder;
};

}  // namespace parlune::fw
