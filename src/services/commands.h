#pragma once
// The page commands of the local services. The router reads and types the
// arguments; each body gets them in this order and owns them. All but
// read_file_base64 run on a worker thread.

#include <optional>
#include <string>

#include "framework/app.h"
#include "services/command_result.h"

namespace parlune {

CommandResult read_file_base64(std::string path);
// `model`: none leaves the choice to the tool.
CommandResult ai_task(std::string task, std::string engine, std::string text, std::string target,
                      std::optional<std::string> model);
CommandResult ai_translate(std::string engine, std::string text, std::string target,
                           std::optional<std::string> model);
CommandResult ai_cli_check(std::string engine);
// `url` is required of the page but not used: the address comes from the version document.
CommandResult download_and_update(const fw::App& app, std::string url);

}  // namespace parlune
