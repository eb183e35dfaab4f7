#pragma once
// Benchmarks report heap allocations per operation: every benchmark program
// counts the allocations it makes.

#include <cstddef>

namespace parlune::bench {

// Allocations made by the whole program so far.
std::size_t allocation_count();

}  // namespace parlune::bench
