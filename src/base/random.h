#pragma once
// Random numbers from the system's random source.

#include <cstdint>

#include "base/result.h"

namespace parlune {

// A uniformly random 64-bit number from the kernel's random source.
Result<std::uint64_t> random_u64();

}  // namespace parlune
