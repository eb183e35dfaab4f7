#include "config/page_api_scripts.h"

namespace parlune {

// Replaced by the page bridge scripts.
std::vector<std::string_view> page_api_scripts() { return {"", "", "", "", ""}; }

}  // namespace parlune
