/*
 * Checks how dropped file paths are turned into text for the page and into the allowed set that
 * later reads are checked against. normalize_dropped_paths gives the page a valid UTF-8 text for
 * each drop. admission_keys feeds allow_dropped_paths, which adds keys to one process-wide set,
 * and allowed_path_key with is_allowed_path checks a later request against that set. Because the
 * set persists between tests in the same process, these tests only assert what each drop admits or
 * refuses, and the last one relies on earlier drops still being held.
 */
#include "services/dropped_files.h"

#include <gtest/gtest.h>

namespace parlune {
namespace {

// The POSIX style keeps backslashes as name bytes, while the Windows style turns them into
// slashes. Both styles replace invalid bytes.
TEST(DroppedFiles, TextsForThePageAreValidUtf8AndUseSlashesOnlyInTheWindowsStyle) {
  struct Case {
    std::string path, posix, windows;
  };
  for (const Case& c : {
           Case{"C:\\docs\\a.txt", "C:\\docs\\a.txt", "C:/docs/a.txt"},
           Case{"/home/u/b c.txt", "/home/u/b c.txt", "/home/u/b c.txt"},
           Case{"/tmp/..\\secret", "/tmp/..\\secret", "/tmp/../secret"},
           Case{"/tmp/\xFFx", "/tmp/\xEF\xBF\xBDx", "/tmp/\xEF\xBF\xBDx"},
           Case{"/tmp/보고서.pdf", "/tmp/보고서.pdf", "/tmp/보고서.pdf"},
       }) {
    EXPECT_EQ(normalize_dropped_paths({c.path}, PathStyle::posix), std::vector{c.posix}) << c.path;
    EXPECT_EQ(normalize_dropped_paths({c.path}, PathStyle::windows), std::vector{c.windows}) << c.path;
  }
  // Order and duplicates are kept; nothing is sorted or merged.
  EXPECT_EQ(normalize_dropped_paths({"/b", "/a", "/b"}), (std::vector<std::string>{"/b", "/a", "/b"}));
}

// A POSIX path is admitted as the bytes that were dropped, and only a page's path of
// exactly those bytes finds it: no other spelling, even one that names the same file.
TEST(DroppedFiles, OnPosixADropAdmitsItsExactBytes) {
  struct Case {
    std::string dropped;
    std::vector<std::string> refused;
  };
  const std::vector<Case> cases = {
      {"/p/..\\secret", {"/p/../secret", "/secret", "/p/..", "/p\\..\\secret"}},
      {"/p/a\\b.txt", {"/p/a/b.txt", "/p/a\\\\b.txt"}},
      {"/p/q/../r.txt", {"/p/r.txt", "/p/q/../r.txt/", "/p/q/./../r.txt"}},
      {"/p/dir/", {"/p/dir", "/p/dir//"}},
      {"/p//double.txt", {"/p/double.txt", "/p///double.txt"}},
      {"/p/bad\xFF.txt", {"/p/bad\xEF\xBF\xBD.txt", "/p/bad.txt"}},
      {"/p/Case.txt", {"/p/case.txt", "/p/Case.txt ", "/p/Case.txt\\"}},
  };
  for (const auto& c : cases) {
    // Each case adds to the same set, and the keys from earlier cases stay admitted.
    allow_dropped_paths(admission_keys({c.dropped}, PathStyle::posix));
    EXPECT_TRUE(is_allowed_path(allowed_path_key(c.dropped, PathStyle::posix))) << c.dropped;
    // No spelling is normalised: dot segments, separators, trailing slashes, repeated slashes,
    // letter case and replaced bytes all make different keys.
    for (const auto& other : c.refused)
      EXPECT_FALSE(is_allowed_path(allowed_path_key(other, PathStyle::posix))) << c.dropped << " / " << other;
  }
}

TEST(DroppedFiles, InTheWindowsStyleSlashesAndBackslashesAreOneKey) {
  // The Windows key unifies the two separators, and nothing else about the spelling.
  allow_dropped_paths(admission_keys({"D:\\win\\a.txt"}, PathStyle::windows));
  for (const char* same : {"D:/win/a.txt", "D:\\win\\a.txt", "D:\\win/a.txt"})
    EXPECT_TRUE(is_allowed_path(allowed_path_key(same, PathStyle::windows))) << same;
  // A lowercase drive letter, dot segments, a trailing blank and a doubled separator still make
  // different keys.
  for (const char* other : {"d:/win/a.txt", "D:/win/../win/a.txt", "D:/win/a.txt ", "D://win/a.txt"})
    EXPECT_FALSE(is_allowed_path(allowed_path_key(other, PathStyle::windows))) << other;
  // A POSIX key is the path itself.
  EXPECT_FALSE(is_allowed_path(allowed_path_key("D:\\win\\a.txt", PathStyle::posix)));
}

// The limit is checked only at the start of a drop, against what the set already holds. One drop
// can therefore take the set over 200, and the next drop empties it before adding its own keys.
TEST(DroppedFiles, ALargeSetIsEmptiedByTheNextDrop) {
  // Keys are given directly, and a POSIX key is the path itself, so plain paths can be checked
  // below.
  allow_dropped_paths({"/first/a.txt"});
  std::vector<std::string> many;
  for (int i = 0; i < 250; ++i) many.push_back("/drop/" + std::to_string(i));
  allow_dropped_paths(many);  // 1 + 250 (and the other tests'): all admitted, over the limit now
  EXPECT_TRUE(is_allowed_path("/first/a.txt"));
  EXPECT_TRUE(is_allowed_path("/drop/0"));
  EXPECT_TRUE(is_allowed_path("/drop/249"));

  allow_dropped_paths({"/next/x"});  // finds more than 200: emptied first
  EXPECT_TRUE(is_allowed_path("/next/x"));
  EXPECT_FALSE(is_allowed_path("/drop/0"));
  EXPECT_FALSE(is_allowed_path("/first/a.txt"));
}

}  // namespace
}  // namespace parlune
