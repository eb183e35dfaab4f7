#pragma once
// The small programs of children/, built beside the test program, run as other processes.

#include <string>

namespace parlune::test {

// Runs children/<name>.exe with `arguments` (plain words, separated by spaces) and
// returns its exit code once it has ended; fails the test when it cannot start.
unsigned long run_child(const std::wstring& name, const std::wstring& arguments);

// A name no other test process uses, for named objects and registry values.
std::wstring unique_name(const std::wstring& base);

}  // namespace parlune::test
