#include "services/dropped_files.h"

#include <gtest/gtest.h>

namespace parlune {
namespace {

TEST(DroppedFiles, NormalizedTextsUseSlashesAndValidUtf8) {
  EXPECT_EQ(normalize_dropped_paths({"C:\\docs\\a.txt", "/home/u/b c.txt", "/tmp/\xFFx", "/tmp/보고서.pdf"}),
            (std::vector<std::string>{"C:/docs/a.txt", "/home/u/b c.txt", "/tmp/\xEF\xBF\xBDx", "/tmp/보고서.pdf"}));
}

// One test: the set is process-wide, so its history is the test's.
TEST(DroppedFiles, AdmissionIsExactAndALargeSetIsEmptiedByTheNextDrop) {
  EXPECT_FALSE(is_allowed_path("/tmp/a.txt"));  // before any drop
  allow_dropped_paths(normalize_dropped_paths({"C:\\docs\\a.txt"}));
  EXPECT_TRUE(is_allowed_path("C:/docs/a.txt"));
  for (const char* other : {"c:/docs/a.txt", "C:/docs/../docs/a.txt", "C:/docs/a.txt ", "C:\\docs\\a.txt"})
    EXPECT_FALSE(is_allowed_path(other)) << other;

  std::vector<std::string> many;
  for (int i = 0; i < 250; ++i) many.push_back("/drop/" + std::to_string(i));
  allow_dropped_paths(many);  // 1 + 250: all admitted, over the limit now
  EXPECT_TRUE(is_allowed_path("C:/docs/a.txt"));
  EXPECT_TRUE(is_allowed_path("/drop/0"));
  EXPECT_TRUE(is_allowed_path("/drop/249"));

  allow_dropped_paths({"/next/x"});  // finds more than 200: emptied first
  EXPECT_TRUE(is_allowed_path("/next/x"));
  EXPECT_FALSE(is_allowed_path("/drop/0"));
  EXPECT_FALSE(is_allowed_path("C:/docs/a.txt"));
}

}  // namespace
}  // namespace parlune
