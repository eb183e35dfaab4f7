#pragma once
// The page commands of the local services. The router reads and types the
// arguments; each body gets them in this order and owns them.

#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/command_result.h"
#include "platform/services.h"

namespace parlune {

CommandResult read_file_base64(std::string path);

// The long commands return at once and answer through `done`, exactly once, when
// their children and downloads have finished; no thread waits for them meanwhile.
// `model`: none leaves the choice to the tool.
void ai_task(const platform::Services& services, std::string task, std::string engine, std::string text,
             std::string target, std::optional<std::string> model, Completion done);
void ai_translate(const platform::Services& services, std::string engine, std::string text, std::string target,
                  std::optional<std::string> model, Completion done);
void ai_cli_check(const platform::Services& services, std::string engine, Completion done);
// `url` is required of the page but not used: the address comes from the version document.
void download_and_update(const fw::App& app, std::string url, Completion done);

}  // namespace parlune
