/*
 * Scans windows in order and returns the first exact label match, or null.
 */
#include "config/app_config.h"

namespace parlune {

const WindowEntry* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace parlune
