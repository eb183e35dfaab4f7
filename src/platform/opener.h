#pragma once
// Opens a URL or file with the system's default handler.

#include <memory>
#include <string>

#include "base/result.h"

namespace parlune::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(const std::string& target) = 0;
};

// Opens with the handler the user's desktop settings choose; never through a shell.
std::shared_ptr<Opener> make_system_opener();

}  // namespace parlune::platform
