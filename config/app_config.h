#pragma once
// The configuration fixed when the program is built.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "config/window_entry.h"

namespace parlune {

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowEntry> windows;
  std::optional<std::string> csp;
  bool inject_page_api = false;
  std::optional<url::Url> dev_url;
  std::optional<std::string> frontend_dist;
  std::vector<std::string> bundle_icons;
  nlohmann::json plugin_config = nlohmann::json::object();

  // The first entry with this label, exactly.
  const WindowEntry* window(std::string_view label) const;
};

}  // namespace parlune
