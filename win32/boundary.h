#pragma once

#include <type_traits>

namespace win32 {

// Runs `work` and answers `failure` if it throws. Every export, callback and thread entry goes through this, since
// no exception may reach code that is not ours.
template <typename Work>
std::invoke_result_t<Work> NoThrow(std::invoke_result_t<Work> failure, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

// The same for work without a result: false if it threw.
template <typename Work>
bool NoThrow(Work&& work) noexcept {
    return NoThrow(false, [&] {
        work();
        return true;
    });
}

}  // namespace win32
