#pragma once
// For tests of what happens when no thread can be started: caps this process's address
// space just above what it uses, so the stack of a new thread cannot be mapped. Only for
// a process that ends after the test (a death test's child).

namespace parlune::test {

// False when the cap could not be set.
bool forbid_new_threads();

// The number of this process's threads.
int thread_count();

}  // namespace parlune::test
