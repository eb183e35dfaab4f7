/*
 * Turns a page call's argument text into a payload. Base64 text becomes bytes, and any other form
 * is read as page JSON. Either way, text that does not read is a malformed call.
 */
#include "framework/call_payload.h"

#include "base/base64.h"
#include "base/page_json.h"

namespace parlune::fw {

Error malformed_call() { return make_error("malformed page call"); }

Result<Payload> read_call_payload(PayloadForm form, std::span<char> text) {
  // Size is checked before decoding, so an oversized text is never read. For example, 16777217
  // bytes is refused and 16777216 is read.
  if (text.size() > kMaxCallPayload)
    return make_error("page call too large: " + std::to_string(text.size()) + " bytes of arguments, at most " +
                      std::to_string(kMaxCallPayload));
  if (form == PayloadForm::base64) {
    auto bytes = base64_decode(std::string_view(text.data(), text.size()));
    if (!bytes) return malformed_call();
    return Payload(std::move(*bytes));
  }
  auto json = parse_page_json(text);
  if (!json) return malformed_call();
  return Payload(std::move(*json));
}

}  // namespace parlune::fw
