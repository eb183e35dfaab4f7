// Fuzz target for the URL parser, serializer and form reader: any bytes give
// a URL or a failure text, and a serialization parses back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/url.h"

namespace {

using parlune::url::Url;

// Aborts unless the URL's serialization parses back to the same href, and unless its serialization
// without the fragment parses back to exactly that text. Both checks run on every URL this target
// obtains.
void check_reparses(const Url& url) {
  auto again = parlune::url::parse(url.href());
  if (!again.ok() || again->href() != url.href()) {
    std::fprintf(stderr, "serialization does not reparse to itself: [%s] -> [%s]\n", url.href().c_str(),
                 again.ok() ? again->href().c_str() : again.error_text().c_str());
    std::abort();
  }
  const std::string no_fragment = parlune::url::serialize(url, true);
  auto cut = parlune::url::parse(no_fragment);
  if (!cut.ok() || cut->href() != no_fragment) std::abort();
}

const Url& base_url(int which) {
  static const Url* bases[] = {
      new Url(parlune::url::parse("https://user:pw@talk.example.com:8443/a/b/c?q=1#f").value()),
      new Url(parlune::url::parse("file:///C:/dir/file").value()),
      new Url(parlune::url::parse("sc://host/a/b").value()),
      new Url(parlune::url::parse("sc:/a/b").value()),
      new Url(parlune::url::parse("mailto:x@y.z").value()),
  };
  return *bases[which % 5];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // A failed parse must still carry a non-empty text, because that text is what a page receives.
  auto url = parlune::url::parse(input);
  if (url.ok()) {
    check_reparses(*url);
    (void)parlune::url::url_topic(*url);
  } else if (url.error_text().empty()) {
    std::abort();
  }

  // The first byte chooses the base and the rest is the relative input, so empty input has nothing
  // to choose with.
  if (size > 0) {
    auto rel = parlune::url::parse(input.substr(1), &base_url(data[0]));
    if (rel.ok()) check_reparses(*rel);
  }

  for (const auto& [name, value] : parlune::url::parse_form_urlencoded(input)) {
    // Decoding never grows a byte beyond one U+FFFD.
    if (name.size() > 3 * size || value.size() > 3 * size) std::abort();
  }
  return 0;
}
