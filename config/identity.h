#pragma once
// The program's identity texts, fixed when it is built.

#include <string_view>

namespace parlune {

inline constexpr std::string_view kProductName = "Parlune";
inline constexpr std::string_view kVersionText = "2.2.23";
inline constexpr std::string_view kIdentifier = "com.drovane.talk";
inline constexpr std::string_view kAuthors = "Drovane";
inline constexpr std::string_view kDescription = "드로베인 베스미라 - 사내 메신저";
inline constexpr std::string_view kPackageName = "drovane-vesmira";

}  // namespace parlune
