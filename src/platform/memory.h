#pragma once
// Hints to the system about how the program uses its memory.

#include <cstddef>

namespace parlune::platform {

// Asks for a large buffer, not yet touched, to be backed by huge pages where the system
// can: faulting fresh memory in one small page at a time is most of what filling
// hundreds of MiB costs. Only a hint; nothing fails when it is not taken.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace parlune::platform
