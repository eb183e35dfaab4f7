// A page call's argument text as the bridge reads it once the call is admitted, and
// the order of the bridge's steps: admission first, then the arguments.

#include "framework/call_payload.h"

#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "framework/bridge.h"
#include "support/headless_app.h"

namespace parlune::fw {
namespace {

using nlohmann::json;

// The single error text for any unreadable argument text. The bridge passes it to the page
// unchanged, as the unreadable call below shows.
constexpr const char* kMalformed = "malformed page call";

// "= <JSON of the value>", "= bytes <hex>", or the error text.
std::string read(PayloadForm form, std::string text) {
  // Bytes are printed as decimal numbers, and JSON is dumped by nlohmann, whose objects keep their
  // keys sorted; that is why n comes before title in the first case.
  auto payload = read_call_payload(form, text);
  if (!payload) return payload.error_text();
  if (const auto* bytes = std::get_if<Bytes>(&*payload)) {
    std::string hex = "= bytes";
    for (auto b : *bytes) hex += " " + std::to_string(b);
    return hex;
  }
  return "= " + std::get<json>(*payload).dump();
}

struct Case {
  PayloadForm form;
  std::string text;
  std::string expected;
};

// The JSON cases cover the following: a lone or mismatched surrogate escape becomes U+FFFD (EF BF
// BD), while a valid pair becomes the four-byte character. A truncated escape, an unterminated
// string, a raw byte that is not UTF-8 and a number beyond double range are malformed. Empty text
// is malformed as JSON but gives zero bytes as base64, which needs padding and the standard
// alphabet and allows no whitespace.
const Case kCases[] = {
    {PayloadForm::json, R"({"title":"새 메시지","n":1})", R"(= {"n":1,"title":"새 메시지"})"},
    // Unpaired surrogates become U+FFFD; pairs stay.
    {PayloadForm::json, R"({"body":"cut \ud83d"})", "= {\"body\":\"cut \xEF\xBF\xBD\"}"},
    {PayloadForm::json, R"(["\udc00x"])", "= [\"\xEF\xBF\xBDx\"]"},
    {PayloadForm::json, R"(["\uD83D\uDE00"])", "= [\"\xF0\x9F\x98\x80\"]"},
    {PayloadForm::json, R"(["\ud83d\u0041"])",
     "= [\"\xEF\xBF\xBD"
     "A\"]"},
    {PayloadForm::json, R"(["\ud83d\ud83d\ude00"])", "= [\"\xEF\xBF\xBD\xF0\x9F\x98\x80\"]"},
    {PayloadForm::json, R"({"\ud800":1})", "= {\"\xEF\xBF\xBD\":1}"},
    // An escaped backslash is not the start of an escape.
    {PayloadForm::json, R"(["\\ud800"])", R"(= ["\\ud800"])"},
    {PayloadForm::json, R"(["\u00e9\n"])", "= [\"\xC3\xA9\\n\"]"},
    {PayloadForm::json, "null", "= null"},
    {PayloadForm::json, "", kMalformed},
    {PayloadForm::json, "{", kMalformed},
    {PayloadForm::json, R"(["\ud8"])", kMalformed},
    {PayloadForm::json, R"(["\ud800)", kMalformed},
    {PayloadForm::json, "[\"\xFF\"]", kMalformed},
    {PayloadForm::json, "1e400", kMalformed},
    // Bytes: strict base64 only.
    {PayloadForm::base64, "AQID", "= bytes 1 2 3"},
    {PayloadForm::base64, "AQ==", "= bytes 1"},
    {PayloadForm::base64, "", "= bytes"},
    {PayloadForm::base64, "AQI", kMalformed},
    {PayloadForm::base64, "AQ", kMalformed},
    {PayloadForm::base64, "AQ=A", kMalformed},
    {PayloadForm::base64, "A QI=", kMalformed},
    {PayloadForm::base64, "AQID\n", kMalformed},
    {PayloadForm::base64, "AQ-_", kMalformed},
    {PayloadForm::base64, "!!!!", kMalformed},
};

TEST(CallPayload, ReadsJsonAndBytesAsPagesSendThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.form, c.text), c.expected);
  }
}

TEST(CallPayload, TextOverTheLimitIsRefusedUnread) {
  // Exactly at the limit: read.
  std::string at_limit = "\"" + std::string(kMaxCallPayload - 2, 'a') + "\"";
  auto read_at_limit = read_call_payload(PayloadForm::json, at_limit);
  ASSERT_TRUE(read_at_limit) << read_at_limit.error_text();
  EXPECT_EQ(std::get<json>(*read_at_limit).get_ref<const std::string&>().size(), kMaxCallPayload - 2);

  // One byte more, even if it is not JSON at all: too large.
  const std::string too_large_text = "page call too large: 16777217 bytes of arguments, at most 16777216";
  // The text is all [ and so is malformed anyway. Getting the size error instead shows that the
  // length is checked before any parsing, and the base64 line shows the same for bytes.
  std::string over = std::string(kMaxCallPayload + 1, '[');
  EXPECT_EQ(read(PayloadForm::json, over), too_large_text);
  EXPECT_EQ(read(PayloadForm::base64, std::string(kMaxCallPayload + 1, 'A')), too_large_text);
}

// A call through the bridge: its loader records whether it ran.
struct BridgeCall {
  // One label serves as both the window label and the web-view label. Both lambdas capture this,
  // so the BridgeCall must stay where it is and outlive the dispatch of its call; each test keeps
  // it as a local.
  BridgeCall(std::string command, std::string label, PageOrigin origin, Result<Payload> loaded) {
    call.command = std::move(command);
    call.window_label = label;
    call.webview_label = label;
    call.origin = std::move(origin);
    call.load_args = [this, loaded = std::move(loaded)] {
      loader_ran = true;
      return loaded;
    };
    // A resolved call gives "= " followed by the text, and a rejected call gives the bare text, so
    // answers compare directly with the error strings.
    call.responder = Responder([this](bool ok, std::string text) { answer = (ok ? "= " : "") + text; });
  }
  Invocation call;
  bool loader_ran = false;
  std::string answer = "<none>";
};

TEST(CallPayload, ArgumentsAreReadOnlyForAnAdmittedCall) {
  // The real table for the service origin decides admission. The handler records the arguments it
  // sees and answers "null".
  AppContext context = test::minimal_context();
  context.permission_table = build_permission_table(build::kServiceOrigin).value();
  AppHandlers handlers;
  std::string seen;
  handlers.command_handler = [&seen](const App&, Invocation& call) {
    seen = std::get<json>(call.args).dump();
    call.responder.resolve("null");
    return true;
  };
  test::HeadlessApp app(std::move(handlers), std::move(context));
  // This origin is not the service origin, so no remote grant matches it.
  const auto foreign = PageOrigin::remote(url::parse("http://127.0.0.9/page").value());

  BridgeCall refused("get_pending_nav", "main", foreign, Payload(json::object()));
  dispatch_call(*app.core, std::move(refused.call));
  EXPECT_EQ(refused.answer, "Command get_pending_nav not allowed by ACL");
  // A refused call never runs its loader, so its arguments are never read.
  EXPECT_FALSE(refused.loader_ran);

  // A NUL inside a name is part of it: no command has that name.
  const std::string with_nul("get_pending_nav\0x", 17);
  // with_nul is 17 bytes long, NUL and x included; admission sees all 17, not the 15 before the
  // NUL.
  BridgeCall cut(with_nul, "main", PageOrigin::local(), Payload(json::object()));
  dispatch_call(*app.core, std::move(cut.call));
  EXPECT_EQ(cut.answer, "Command " + with_nul + " not allowed by ACL");
  EXPECT_FALSE(cut.loader_ran);

  BridgeCall unreadable("get_pending_nav", "main", PageOrigin::local(), malformed_call());
  dispatch_call(*app.core, std::move(unreadable.call));
  EXPECT_EQ(unreadable.answer, kMalformed);
  // The call was admitted, so the loader ran. Its malformed result ends the call before the
  // handler, which leaves seen empty.
  EXPECT_TRUE(unreadable.loader_ran);
  EXPECT_EQ(seen, "");

  BridgeCall admitted("get_pending_nav", "main", PageOrigin::local(), Payload(json{{"a", 1}}));
  dispatch_call(*app.core, std::move(admitted.call));
  EXPECT_EQ(admitted.answer, "= null");
  // Only this call reaches the handler, with the loaded arguments, and resolve("null") comes back
  // as "= null".
  EXPECT_EQ(seen, R"({"a":1})");
}

}  // namespace
}  // namespace parlune::fw
