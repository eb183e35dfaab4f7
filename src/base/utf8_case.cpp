// Unicode lower-casing, kept apart from the rest of the UTF-8 helpers because it alone
// needs ICU's case tables.
#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>

#include "base/utf8.h"

namespace parlune::utf8 {

std::string to_lower(std::string_view text) {
  const std::string valid = decode_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language's special rules.
  const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return valid;
  std::string out(valid.size() + 16, '\0');
  for (;;) {
    status = U_ZERO_ERROR;
    const std::int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                                     valid.data(), static_cast<std::int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

}  // namespace parlune::utf8
