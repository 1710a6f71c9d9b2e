// Test helper for work that several processes of one machine root do at the same moment.
#pragma once

#include <functional>

namespace winplat::testing {

// Runs body(p) for p = 0 .. count - 1, each in a process of its own forked from this one; every
// process waits at a gate until all are made, so that they work together. True when every
// process ran and body answered true in each.
bool run_in_processes(int count, const std::function<bool(int)>& body);

}  // namespace winplat::testing
