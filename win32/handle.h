#pragma once

#include <windows.h>

#include <type_traits>
#include <utility>

namespace win32 {

// Owns one resource and gives it back with `Close`. Null and INVALID_HANDLE_VALUE both mean "none".
// Closing keeps the thread's last error, so a caller can still ask why the failed call before it failed.
template <typename T, auto Close>
class Unique {
public:
    Unique() = default;
    explicit Unique(T value) : value_(value) {
        if constexpr (std::is_same_v<T, HANDLE>) {
            if (value == INVALID_HANDLE_VALUE) value_ = nullptr;
        }
    }
    Unique(Unique&& other) noexcept : value_(other.Release()) {}
    Unique& operator=(Unique&& other) noexcept {
        const Unique old(std::exchange(value_, other.Release()));
        return *this;
    }
    ~Unique() { Reset(); }

    explicit operator bool() const { return value_ != T{}; }
    T Get() const { return value_; }
    T Release() { return std::exchange(value_, T{}); }

    void Reset() {
        if (!*this) return;
        const DWORD error = GetLastError();
        Close(Release());
        SetLastError(error);
    }

    // For calls that hand the resource out through a pointer.
    T* Receive() {
        Reset();
        return &value_;
    }

private:
    T value_{};
};

using Handle = Unique<HANDLE, CloseHandle>;
using Search = Unique<HANDLE, FindClose>;

}  // namespace win32
