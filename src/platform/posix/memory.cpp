#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace parlune::platform {

void prefer_huge_pages(void* data, std::size_t size) {
  // Only whole huge pages inside the buffer: the advice applies to the pages it names.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (at + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (at + size) & ~(kHugePage - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace parlune::platform
