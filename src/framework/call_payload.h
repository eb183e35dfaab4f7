#pragma once
// A page call's argument text, read into its payload once the call is admitted.

#include <cstddef>
#include <span>
#include <string>

#include "base/result.h"
#include "framework/invocation.h"

namespace parlune::fw {

// The most argument text one call may carry; no real call comes near it.
inline constexpr std::size_t kMaxCallPayload = std::size_t(16) << 20;

// How the page sent its arguments: JSON text, or bytes as base64 text.
enum class PayloadForm { json, base64 };

// Reads an argument text. JSON is read as a page's (see parse_page_json), bytes with
// the strict base64 decoder; text that is neither is a malformed call, and text over
// the limit is refused before it is read. `text` may be edited in place.
Result<Payload> read_call_payload(PayloadForm form, std::span<char> text);

// A page call whose message is not one the bridge sends.
Error malformed_call();

}  // namespace parlune::fw
