#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "win32/handle.h"

namespace win32 {

// A path as one word of a command line.
inline std::string Quote(std::string_view path) { return std::string(1, '"').append(path).append(1, '"'); }

struct ProcessOptions {
    const char* folder = nullptr;  // The working folder; by default the caller's.
    DWORD flags = 0;
    std::optional<WORD> show_window = std::nullopt;
};

// Owns a child's handle. Dropping it leaves the child running.
class Process {
public:
    // After a failure, GetLastError tells why.
    static std::optional<Process> Start(std::string command_line, const ProcessOptions& options = {});

    // The exit code, or nothing when the time ran out or the wait failed.
    std::optional<DWORD> Wait(DWORD milliseconds = INFINITE) const;
    HANDLE Get() const { return handle_.Get(); }
    DWORD Id() const { return id_; }

private:
    Process(Handle handle, DWORD id) : handle_(std::move(handle)), id_(id) {}

    Handle handle_;
    DWORD id_;
};

}  // namespace win32
