#pragma once
// Start at log-on through a value of the current user's Run key, together with the
// approval the system's start-up settings keep for it.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace parlune::platform::win32 {

class RunKeyAutostart final : public Autostart {
 public:
  // `value_name` names the value in both keys; the value starts `executable` with `arguments`.
  RunKeyAutostart(std::string value_name, std::filesystem::path executable, std::vector<std::string> arguments);

  // The launch command the Run value holds: the quoted program path, then the arguments.
  Result<std::wstring> command() const;

  // The Run value is there and the start-up settings have not switched it off.
  Result<bool> is_enabled() override;
  // Writes the Run value afresh and marks it switched on in the start-up settings.
  Status enable() override;
  // Removes the Run value (an error when there is none) and its approval.
  Status disable() override;

 private:
  std::wstring value_name_;
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
};

}  // namespace parlune::platform::win32
