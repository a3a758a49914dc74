#pragma once

#include <functional>
#include <string>

namespace test {

// Hands `reader` damaged copies of a good input: flipped bits, extreme numbers, cuts, gaps and repeats. The copies
// are the same in every run, and a failure or crash names the one that caused it. The environment variable MUTATIONS
// sets their number (300 by default), and FIRST_MUTATION the one to start at.
void FeedMutations(const std::string& good, const std::function<void(const std::string& damaged)>& reader);

}  // namespace test
