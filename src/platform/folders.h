#pragma once
// The user's folders by kind, as this system's desktop conventions place them.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace parlune::platform {

enum class UserFolder {
  home,
  config,
  data,
  local_data,
  cache,
  runtime,
  temp,
  font,
  desktop,
  document,
  download,
  picture,
  audio,
  video,
  public_share,
  template_,
};

// The folder, or an error when the system has none of that kind (no runtime folder).
Result<std::filesystem::path> user_folder(UserFolder kind);

}  // namespace parlune::platform
