// The version check: which file the service names as the current release, and
// whether the command may download it; and the bounded curl runs both fetches use.

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/os_error.h"
#include "base/utf8.h"
#include "platform/program_search.h"
#include "services/ai_discovery.h"
#include "services/update.h"
#include "services/update_fetch.h"

namespace parlune {

namespace {

namespace fs = std::filesystem;
using platform::ChildCommand;

// The whole version check, redirects included, must finish this far after it starts, since
// fetch_version_document sets one deadline for every hop.
constexpr std::chrono::seconds kVersionCheckLimit{30};
// Checked after each redirect is counted: five redirects are followed, and a sixth ends the fetch
// as failed, so at most six curl runs happen.
constexpr int kMostRedirects = 5;

// The value of `key` when `document` is an object holding a string there.
const std::string* string_at(const nlohmann::json& document, const char* key) {
  // An array, number or null document gives null, and so does a key whose value is not a string.
  if (!document.is_object()) return nullptr;
  const auto found = document.find(key);
  return found != document.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The parse-failure text of the version document.
Error unreadable_document(std::string_view reason) {
  return make_error("버전 정보를 읽지 못했습니다: " + std::string(reason));
}

// prlimit runs the tool with a file-size bound the kernel keeps, and no core file when
// the bound stops it.
ChildCommand bounded(const std::string& tool, std::uint64_t max_bytes, std::vector<std::string> args) {
  // prlimit's own options come before "--", so none of the tool's arguments can be read as one of
  // prlimit's.
  std::vector<std::string> all{"--fsize=" + std::to_string(max_bytes), "--core=0", "--", tool};
  all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return {"prlimit", std::move(all)};
}

// The state of one fetch, shared by every hop: each curl callback holds the shared_ptr, so it
// lives until done is called; redirects counts the hops followed so far.
struct Fetch {
  platform::ProcessRunner& runner;
  std::string origin;
  FetchBounds bounds;
  UpdateClock::time_point deadline;
  std::function<void(FetchEnd)> done;
  std::string curl;
  int redirects = 0;
};

void fetch_step(const std::shared_ptr<Fetch>& fetch, std::string address) {
  // The deadline is checked before each hop, so a redirect that arrives late ends as out_of_time
  // without starting curl again.
  if (UpdateClock::now() >= fetch->deadline) return fetch->done({FetchEnd::Kind::out_of_time, {}, std::move(address)});
  FetchBounds bounds = fetch->bounds;
  // Each hop gets the whole seconds left, at least 1; for example, 12.3 s left gives curl -m 13
  // and the runner a limit of 15 s.
  bounds.seconds = seconds_left(fetch->deadline);
  // curl's own limit ends it; the runner's, a little later, only if curl does not.
  platform::ChildLimits limits{.limit = std::chrono::seconds(bounds.seconds + 2)};
  fetch->runner.run(
      curl_command(fetch->curl, address, bounds), limits, [fetch, address](platform::ChildResult result) mutable {
        using Kind = FetchEnd::Kind;
        // A child that could not run: a start failure becomes cannot_start, the runner's timeout
        // becomes out_of_time, and anything else becomes failed, each carrying the runner's
        // detail.
        if (const auto* failed = std::get_if<platform::ChildFailure>(&result)) {
          const bool start = failed->kind == platform::ChildFailureKind::start;
          return fetch->done({start                                                 ? Kind::cannot_start
                              : failed->kind == platform::ChildFailureKind::timeout ? Kind::out_of_time
                                                                                    : Kind::failed,
                              failed->detail, std::move(address)});
        }
        const auto& output = std::get<platform::ChildOutput>(result);
        // Tested before the general nonzero case, so curl's 63 and the SIGXFSZ code read as
        // too_big, not failed.
        if (stopped_at_size_bound(output.exit_code)) return fetch->done({Kind::too_big, {}, std::move(address)});
        if (output.exit_code != 0) {
          // 28: curl's time limit, which is what is left before the deadline.
          const bool late = output.exit_code == 28 && UpdateClock::now() + std::chrono::seconds(1) >= fetch->deadline;
          return fetch->done({late ? Kind::out_of_time : Kind::failed, {}, std::move(address)});
        }
        // "<status> <redirect address>"; the second part is empty unless curl was
        // sent elsewhere.
        const std::size_t space = output.out.find(' ');
        // The -w format prints "<code> <redirect_url>", so the text after the first space is the
        // redirect target, and it is empty for an answer that is not a redirect.
        const std::string next = space == std::string::npos ? "" : output.out.substr(space + 1);
        if (next.empty()) return fetch->done({Kind::fetched, {}, std::move(address)});
        if (!next.starts_with(fetch->origin + "/")) return fetch->done({Kind::left_origin, {}, std::move(address)});
        if (++fetch->redirects > kMostRedirects)
          return fetch->done({Kind::failed, "too many redirects", std::move(address)});
        // The next hop reuses the same bounds and output path, with a fresh seconds value taken
        // from the shared deadline.
        fetch_step(fetch, next);
      });
}

}  // namespace

ChildCommand curl_command(const std::string& curl, const std::string& address, const FetchBounds& bounds) {
  // --max-filesize makes curl refuse a stated length over the bound with exit 63; the prlimit
  // bound catches bodies sent without a length.
  const std::string most = std::to_string(bounds.max_bytes);
  return bounded(curl, bounds.max_bytes,
                 {"-g", "-s", "--connect-timeout", "10", "-m", std::to_string(bounds.seconds), "--max-filesize", most,
                  "-o", bounds.path_text, "-w", "%{http_code} %{redirect_url}", address});
}

ChildCommand fallback_download_command(const std::string& wget, const std::string& address, const FetchBounds& bounds) {
  // bounds.seconds is not passed to wget; only the runner limit the caller gives bounds its time.
  return bounded(wget, bounds.max_bytes, {"-q", "--tries=1", "--max-redirect=0", "-O", bounds.path_text, address});
}

Result<std::string> program_on_path(std::string_view name) {
  // Without PATH, the system's own folders.
  const EnvLookup path_only = [](std::string_view key) -> std::optional<std::string> {
    // Every lookup the folder list makes gets the variable's value or, when it is unset, the two
    // system folders.
    return platform::environment_variable(key).value_or("/usr/bin:/bin");
  };
  // Folders are tried in order, so the first executable match wins.
  for (const std::string& folder : linux_path_dirs(path_only)) {
    std::string candidate = folder + "/" + std::string(name);
    if (executable_file(candidate)) return candidate;
  }
  // When no folder holds it, the text is ENOENT's, as starting the program by name would report.
  return make_error(os_error_text(ENOENT));
}

int seconds_left(UpdateClock::time_point deadline) {
  // duration<double> keeps the fraction so ceil rounds up; a deadline already past gives a
  // negative value, and the floor of 1 applies.
  const auto left = std::chrono::duration<double>(deadline - UpdateClock::now()).count();
  return std::max(1, static_cast<int>(std::ceil(left)));
}

// 63 is curl's exit for --max-filesize; the other is 128 plus the signal number that the size
// bound raises.
bool stopped_at_size_bound(std::uint32_t exit_code) { return exit_code == 63 || exit_code == 128 + SIGXFSZ; }

void fetch_on_origin(platform::ProcessRunner& runner, std::string address, std::string origin, FetchBounds bounds,
                     UpdateClock::time_point deadline, std::function<void(FetchEnd)> done) {
  auto curl = program_on_path("curl");
  // Without curl on PATH the fetch ends at once as cannot_start, before any child runs, and done
  // is still called once.
  if (!curl) return done({FetchEnd::Kind::cannot_start, curl.error_text(), std::move(address)});
  auto fetch = std::make_shared<Fetch>(
      Fetch{runner, std::move(origin), std::move(bounds), deadline, std::move(done), std::move(*curl)});
  fetch_step(fetch, std::move(address));
}

void fetch_version_document(platform::ProcessRunner& runner, const std::string& origin, const fs::path& dir,
                            std::function<void(Result<std::string>)> done) {
  const fs::path path = dir / "app-version.json";
  const Error too_big =
      unreadable_document("version document larger than " + std::to_string(kLargestVersionDocument) + " bytes");
  // The 0 seconds here are replaced on each hop by fetch_step with the time left.
  fetch_on_origin(runner, origin + "/api/app-version", origin, FetchBounds{path.string(), kLargestVersionDocument, 0},
                  UpdateClock::now() + kVersionCheckLimit, [path, too_big, done = std::move(done)](FetchEnd end) {
                    std::error_code ignored;
                    switch (end.kind) {
                      // Only fetched goes on to reading; every kind but cannot_start removes the
                      // file first, since a stopped run may leave part of a body.
                      case FetchEnd::Kind::fetched: break;
                      case FetchEnd::Kind::cannot_start: return done(make_error("버전 확인 실패: " + end.detail));
                      case FetchEnd::Kind::too_big: fs::remove(path, ignored); return done(too_big);
                      case FetchEnd::Kind::left_origin:
                        fs::remove(path, ignored);
                        return done(make_error("버전 확인 실패: redirected off the service origin"));
                      default: fs::remove(path, ignored); return done(make_error("버전 확인 실패 (서버 연결)"));
                    }
                    // An answer without a body leaves no file: the empty text.
                    std::string text;
                    if (std::ifstream in{path, std::ios::binary}) {
                      // One byte past the limit is requested: if it arrives the file was too
                      // large; for example, a 262145-byte read against a 262144 limit gives
                      // too_big.
                      text.resize(kLargestVersionDocument + 1);
                      in.read(text.data(), static_cast<std::streamsize>(text.size()));
                      text.resize(static_cast<std::size_t>(in.gcount()));
                    }
                    // The file is removed on every path from here, whatever the text holds.
                    fs::remove(path, ignored);
                    if (text.size() > kLargestVersionDocument) return done(too_big);
                    // Invalid UTF-8 is refused here, before any JSON parsing.
                    if (auto reason = utf8::invalid_reason(text))
                      return done(make_error("버전 응답 해석 실패: " + *reason));
                    done(std::move(text));
                  });
}

Error refused_address() { return make_error("허용되지 않은 업데이트 주소입니다"); }

Result<UpdateTarget> read_version_document(std::string_view text, std::string_view release_prefix) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // nlohmann reports a parse failure by throwing; its message becomes the error text.
    return unreadable_document(error.what());
  }
  const std::string* address = string_at(document, "update_url");
  // update_url wins; download_url is read only when update_url is missing or not a string.
  if (!address) address = string_at(document, "download_url");
  if (!address) return make_error("서버에 업데이트 주소가 없습니다");
  const std::string* digest = string_at(document, "update_sha256");

  // A missing digest becomes empty and fails the length test; lower-casing lets a digest in upper
  // case match file_sha256_hex's lower-case output.
  UpdateTarget target{*address, utf8::to_lower(digest ? *digest : std::string())};
  // A plain text-prefix test on the address as written.
  if (!target.address.starts_with(release_prefix)) return refused_address();
  // Only the length is tested: a 64-byte digest that is not hexadecimal is accepted here and
  // simply never matches a computed one.
  if (target.digest.size() != 64) return make_error("서버가 업데이트 파일 해시를 주지 않았습니다");
  return target;
}

}  // namespace parlune
