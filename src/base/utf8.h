#pragma once
// UTF-8 text from bytes that may not be UTF-8.

#include <string>
#include <string_view>

namespace parlune::utf8 {

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD, as the
// Encoding Standard decodes.
std::string decode_lossy(std::string_view bytes);

}  // namespace parlune::utf8
