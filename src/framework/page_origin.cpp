/*
 * Decides whether a web view's address is the local embedded-page origin or a remote one; an
 * unparsable address becomes a remote about:blank.
 */
#include "framework/page_origin.h"

namespace parlune::fw {

bool is_local_page(const url::Url& address) {
  if (address.scheme() != kPageScheme || !address.host()) return false;
  return address.host()->ends_with(".localhost");
}

PageOrigin page_origin_of(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) parsed = url::parse("about:blank");
  if (is_local_page(*parsed)) return PageOrigin::local();
  return PageOrigin::remote(std::move(*parsed));
}

}  // namespace parlune::fw
