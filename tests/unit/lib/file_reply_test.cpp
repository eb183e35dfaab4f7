// A dropped file's reply: the whole page reply is made in the buffer the file was
// encoded into, and it parses back to the text, the name and the size.

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "lib/command_reply.h"
#include "services/commands.h"
#include "services/dropped_files.h"
#include "support/temp_env.h"

namespace parlune {
namespace {

TEST(FileReply, IsMadeInTheBufferOfTheBase64TextAndIsAsciiWhole) {
  test::TempTree tree;
  // Long enough that a copy would show; a name that needs escaping, and one that does not.
  const std::string bytes(1'000'001, '\xA7');
  for (const std::string name : {"보고서 \"최종\".bin", "plain.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = (tree.root() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    allow_dropped_paths({path});

    auto result = read_file_base64(path);
    ASSERT_TRUE(result.ok()) << result.error_text();
    const char* encoded_at = std::get<FileReadResult>(*result).base64.data();
    const std::string reply = command_value_json(std::move(result).value());

    EXPECT_EQ(static_cast<const void*>(reply.data()), static_cast<const void*>(encoded_at));
    EXPECT_TRUE(std::all_of(reply.begin(), reply.end(), [](char c) { return c > 0 && c < 0x7F; }));
    EXPECT_EQ(nlohmann::json::parse(reply), nlohmann::json::array({base64_encode(bytes), name, bytes.size()}));
  }
}

}  // namespace
}  // namespace parlune
