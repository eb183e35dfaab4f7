// The version check: which file the service names as the current release, and
// whether the command may download it.

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "services/update.h"

namespace parlune {

namespace {

using platform::ChildCommand;

// The value of `key` when `document` is an object holding a string there.
const std::string* string_at(const nlohmann::json& document, const char* key) {
  if (!document.is_object()) return nullptr;
  const auto found = document.find(key);
  return found != document.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

ChildCommand version_check_command(const std::string& address) {
  return {"curl", {"-L", "-s", "--connect-timeout", "10", "-m", "30", address}};
}

ChildCommand curl_download_command(const std::string& path_text, const std::string& address) {
  return {"curl", {"-L", "-s", "--connect-timeout", "10", "-m", "120", "-o", path_text, address}};
}

ChildCommand fallback_download_command(const std::string& path_text, const std::string& address) {
  // wget stands in for the PowerShell download of the Windows build, and like it tries once.
  return {"wget", {"-q", "--tries=1", "-O", path_text, address}};
}

void fetch_text(platform::ProcessRunner& runner, const std::string& address,
                std::function<void(Result<std::string>)> done) {
  // curl's own limits end the check; the runner adds none.
  runner.run(version_check_command(address), {}, [done = std::move(done)](platform::ChildResult result) {
    if (const auto* failed = std::get_if<platform::ChildFailure>(&result))
      return done(make_error("버전 확인 실패: " + failed->detail));
    auto& output = std::get<platform::ChildOutput>(result);
    if (output.exit_code != 0) return done(make_error("버전 확인 실패 (서버 연결)"));
    if (auto reason = utf8::invalid_reason(output.out)) return done(make_error("버전 응답 해석 실패: " + *reason));
    done(std::move(output.out));
  });
}

Result<UpdateTarget> read_version_document(std::string_view text, std::string_view release_prefix) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return make_error(std::string("버전 정보를 읽지 못했습니다: ") + error.what());
  }
  const std::string* address = string_at(document, "update_url");
  if (!address) address = string_at(document, "download_url");
  if (!address) return make_error("서버에 업데이트 주소가 없습니다");
  const std::string* digest = string_at(document, "update_sha256");

  UpdateTarget target{*address, utf8::to_lower(digest ? *digest : std::string())};
  if (!target.address.starts_with(release_prefix)) return make_error("허용되지 않은 업데이트 주소입니다");
  if (target.digest.size() != 64) return make_error("서버가 업데이트 파일 해시를 주지 않았습니다");
  return target;
}

}  // namespace parlune
