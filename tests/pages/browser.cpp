/*
 * Drives a headless Chromium over its remote-debugging pipe for the page tests. launch finds the
 * binary, makes a temporary profile folder, spawns Chromium with a command pipe on descriptor 3
 * and an answer pipe on 4, starts a reader thread and checks that the browser answers
 * Browser.getVersion. The reader thread splits the incoming NUL-terminated JSON into answers keyed
 * by id and a growing list of events, all under mutex_, and wakes waiters through changed_. call
 * writes one message and blocks until its answer arrives; a Tab holds the session id from
 * attachToTarget and polls that shared event list for loads and console output. The destructor
 * closes the browser, kills and reaps it and any orphaned helpers, joins the reader and removes
 * the folder.
 */
#include "browser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/base64.h"

extern char** environ;

namespace parlune::pages_test {
namespace {

// A non-empty PARLUNE_CHROMIUM wins; otherwise each PATH directory is tried in order, "chromium"
// before "chromium-browser", and the first executable is returned, or an empty string when none is
// found.
std::string find_chromium() {
  if (const char* given = std::getenv("PARLUNE_CHROMIUM"); given != nullptr && *given != '\0') return given;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The bound is <= so a trailing empty entry is visited too; an empty entry yields a bare
  // relative name that is checked against the current directory.
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    at = end + 1;
  }
  return {};
}

// The processes whose parent is this one.
std::vector<pid_t> own_children() {
  std::vector<pid_t> found;
  std::error_code error;
  // The error_code form makes an unreadable /proc give no children instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in stat is parenthesised and may itself hold spaces or ')', so parsing
    // resumes after the last ')'; close + 2 skips ") ", so "123 (chrome) S 456 ..." gives state S
    // and parent 456.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

// The browser's helpers that outlive it (its crash handler leaves its process tree) come
// to this process, which is their reaper: ends and reaps each, so the test leaves none.
void end_orphans() {
  // Killing one orphan can hand its own children to this process as well, so the scan repeats
  // until a pass finds none.
  for (auto children = own_children(); !children.empty(); children = own_children()) {
    for (pid_t child : children) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
}

// Pipe ends above the standard descriptors and 3/4, so the child's dup2 onto 3 and 4
// never meets one of them.
bool high_pipe(int fds[2]) {
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    // F_DUPFD_CLOEXEC returns the lowest free descriptor at or above 10; the original ends are
    // then closed, and failure of either duplicate makes the whole call false.
    fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
    close(raw[i]);
  }
  return fds[0] >= 0 && fds[1] >= 0;
}

}  // namespace

std::unique_ptr<Browser> Browser::launch(const std::vector<std::string>& extra_args) {
  // Each failure below records a test failure and returns nullptr.
  const std::string chromium = find_chromium();
  if (chromium.empty()) {
    ADD_FAILURE() << "chromium not found (install Debian's chromium, or set PARLUNE_CHROMIUM)";
    return nullptr;
  }
  std::unique_ptr<Browser> browser(new Browser());
  // mkdtemp rewrites the XXXXXX in place inside the string's buffer.
  std::string folder = (std::filesystem::temp_directory_path() / "parlune-pages-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return nullptr;
  }
  browser->folder_ = folder;
  // Chromium's own temporary files (its singleton socket folder, left behind when it is
  // killed) go to a folder that goes with the profile.
  const std::string tmp = folder + "/tmp";
  std::error_code made;
  std::filesystem::create_directory(tmp, made);
  // TMPDIR is placed first and any inherited TMPDIR is skipped, so the child sees exactly one.
  std::vector<std::string> env = {"TMPDIR=" + tmp};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("TMPDIR=")) continue;
    env.push_back(*entry);
  }

  // The parent writes commands into commands[1] and reads answers from answers[0]; the child's
  // ends become its descriptors 3 and 4, where the pipe protocol expects them.
  int commands[2], answers[2];
  if (!high_pipe(commands) || !high_pipe(answers)) {
    ADD_FAILURE() << "pipe failed";
    return nullptr;
  }
  const std::string log = folder + "/chromium.log";
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--force-device-scale-factor=1",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + folder + "/profile"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // argv and envp point into the args and env strings, which must stay alive until posix_spawn
  // returns.
  args.push_back("about:blank");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // As a subreaper, this process inherits the browser's orphaned descendants, which end_orphans
  // relies on to find them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null and stdout and stderr go to the log; dup2 clears close-on-exec on the new
  // descriptor, so of the pipe ends only 3 and 4 survive the exec.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  const int spawned = posix_spawn(&browser->pid_, chromium.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that read sees end-of-file once the browser exits; a
  // parent-held write end of answers would keep read_loop waiting.
  close(commands[0]);
  close(answers[1]);
  browser->to_browser_ = commands[1];
  browser->from_browser_ = answers[0];
  // pid_ is set to -1 so the destructor signals nothing, while it still closes the pipes and
  // removes the folder.
  if (spawned != 0) {
    browser->pid_ = -1;
    ADD_FAILURE() << "cannot start " << chromium << ": " << std::strerror(spawned);
    return nullptr;
  }
  // The reader must run before the first call, because only it fills answers_.
  browser->reader_ = std::thread([b = browser.get()] { b->read_loop(); });
  if (browser->call("Browser.getVersion").is_null()) {
    // The log goes with the browser's folder: its text goes into the failure.
    std::ifstream text(log);
    ADD_FAILURE() << "chromium did not answer on its protocol pipe; its log:\n" << text.rdbuf();
    return nullptr;
  }
  return browser;
}

Browser::~Browser() {
  if (pid_ > 0) {
    // Ask politely, then make sure: only our own child is ever signalled.
    const int id = [&] {
      std::lock_guard lock(mutex_);
      return ++next_id_;
    }();
    const std::string message = Json{{"id", id}, {"method", "Browser.close"}}.dump() + std::string(1, '\0');
    (void)!write(to_browser_, message.data(), message.size());
    int status = 0;
    bool reaped = false;
    // Up to 100 checks 50 ms apart, about 5 seconds, before SIGKILL.
    for (int i = 0; i < 100 && !reaped; ++i) {
      reaped = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!reaped) std::this_thread::sleep_for(50ms);
    }
    if (!reaped) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    end_orphans();
  }
  // read_loop notices stop_ within one 100 ms poll, or stops earlier on end-of-file.
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  for (int fd : {to_browser_, from_browser_}) {
    if (fd >= 0) close(fd);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void Browser::read_loop() {
  std::string pending;
  char buffer[65536];
  while (!stop_) {
    pollfd pfd{from_browser_, POLLIN, 0};
    // The 100 ms timeout lets stop_ be rechecked; a timeout or poll error simply loops.
    if (poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t got = read(from_browser_, buffer, sizeof buffer);
    // Zero means the browser closed its end; that or an error ends reading and sets closed_.
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    // Each message ends in a NUL; a partial message stays in pending until its remainder arrives,
    // and unparsable text becomes a discarded value that is dropped.
    for (std::size_t end; (end = pending.find('\0')) != std::string::npos;) {
      Json message = Json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      std::lock_guard lock(mutex_);
      if (message.is_discarded()) continue;
      // A message with an integer id is an answer stored for call; one without an id but with a
      // method is an event, kept for the browser's whole lifetime; anything else is dropped.
      if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        const int key = id->get<int>();
        answers_[key] = std::move(message);
      } else if (message.contains("method")) {
        events_.push_back(std::move(message));
      }
      changed_.notify_all();
    }
  }
  // closed_ releases any call still waiting, so it fails at once rather than after 60 seconds.
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

Json Browser::call(const std::string& method, const Json& params, const std::string& session) {
  std::unique_lock lock(mutex_);
  const int id = ++next_id_;
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) message["sessionId"] = session;
  const std::string text = message.dump() + std::string(1, '\0');
  // write may send only part of the text, so it loops until every byte is out.
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = write(to_browser_, text.data() + sent, text.size() - sent);
    if (n <= 0) {
      ADD_FAILURE() << method << ": cannot write to the browser";
      return nullptr;
    }
    sent += static_cast<std::size_t>(n);
  }
  // wait_for releases the lock while waiting, which lets the reader store the answer.
  changed_.wait_for(lock, 60s, [&] { return answers_.count(id) != 0 || closed_; });
  if (answers_.count(id) == 0) {
    ADD_FAILURE() << method << ": no answer from the browser";
    return nullptr;
  }
  Json answer = std::move(answers_[id]);
  answers_.erase(id);
  if (answer.contains("error")) {
    ADD_FAILURE() << method << ": " << answer["error"].dump();
    return nullptr;
  }
  return answer["result"];
}

// An event without a sessionId reads as "", so browser-level events match an empty session.
std::vector<Json> Browser::events(const std::string& session, const std::string& method) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const Json& event : events_) {
    if (event.value("method", "") == method && event.value("sessionId", "") == session) out.push_back(event["params"]);
  }
  return out;
}

std::unique_ptr<Tab> Browser::open_tab(int width, int height) {
  const Json target = call("Target.createTarget", {{"url", "about:blank"}});
  if (target.is_null()) return nullptr;
  // With flatten the session's messages travel on the same pipe, tagged with sessionId; Page and
  // Runtime are enabled so load and console events arrive.
  const Json attached = call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
  if (attached.is_null()) return nullptr;
  auto tab = std::make_unique<Tab>(*this, attached["sessionId"].get<std::string>());
  tab->call("Page.enable");
  tab->call("Runtime.enable");
  tab->call("Emulation.setDeviceMetricsOverride",
            {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  return tab;
}

void Tab::on_new_document(const std::string& source) {
  call("Page.addScriptToEvaluateOnNewDocument", {{"source", source}});
}

void Tab::navigate(const std::string& url) {
  // The loads seen so far are counted first, so an earlier load cannot satisfy the wait: with 2
  // recorded, it waits for a third.
  const std::size_t loads = browser_.events(session_, "Page.loadEventFired").size();
  const Json result = call("Page.navigate", {{"url", url}});
  // A result holding errorText means the navigation failed even though the call itself succeeded.
  if (result.is_null() || result.contains("errorText")) {
    ADD_FAILURE() << "navigation to " << url << " failed: " << result.dump();
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (browser_.events(session_, "Page.loadEventFired").size() == loads) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << url << " did not finish loading";
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

Json Tab::evaluate(const std::string& expression) {
  // returnByValue returns the value as JSON and awaitPromise waits for a promise to settle; a
  // result with no value, as for undefined, yields null.
  const Json result =
      call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (result.is_null()) return nullptr;
  if (result.contains("exceptionDetails")) {
    ADD_FAILURE() << expression << "\n threw " << result["exceptionDetails"].dump();
    return nullptr;
  }
  return result["result"].value("value", Json());
}

bool Tab::wait_until(const std::string& expression, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The !! turns any truthy value into true; an expression that throws records a failure on
    // every round until the limit passes.
    const Json value = evaluate("!!(" + expression + ")");
    if (value.is_boolean() && value.get<bool>()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void Tab::click(double x, double y) {
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    call("Input.dispatchMouseEvent",
         {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}});
  }
}

void Tab::click_element(const std::string& selector) {
  // The selector is JSON-encoded so that its quotes form a valid JavaScript string; the click
  // lands at the element's centre, and nothing is clicked when evaluate fails.
  const Json rect = evaluate("(() => { const r = document.querySelector(" + Json(selector).dump() +
                             ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
  if (!rect.is_array()) return;
  click(rect[0].get<double>(), rect[1].get<double>());
}

void Tab::screenshot(const std::string& path) {
  const Json shot = call("Page.captureScreenshot", {{"format", "png"}});
  if (shot.is_null()) return;
  // ASSERT_TRUE returns from screenshot on failure, so nothing is written.
  const auto png = base64_decode(shot["data"].get<std::string>());
  ASSERT_TRUE(png.has_value()) << "screenshot data is not base64";
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Keeps console calls whose first argument equals tag and returns the values of the rest, null for
// arguments that have none; console.log("t", 1, "x") with tag "t" gives [1, "x"].
std::vector<Json> Tab::console(const std::string& tag) const {
  std::vector<Json> out;
  for (const Json& event : browser_.events(session_, "Runtime.consoleAPICalled")) {
    const Json& args = event["args"];
    if (args.empty() || args[0].value("value", Json()) != tag) continue;
    Json values = Json::array();
    for (std::size_t i = 1; i < args.size(); ++i) values.push_back(args[i].value("value", Json()));
    out.push_back(values);
  }
  return out;
}

}  // namespace parlune::pages_test
