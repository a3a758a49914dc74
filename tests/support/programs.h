#pragma once

#include <windows.h>

#include <string>

#include "tests/support/test.h"
#include "win32/module.h"
#include "win32/process.h"

namespace test {

// These fail the test when the program does not start, or does not end in time.
win32::Process StartProgram(const std::string& path, const std::string& arguments = "");
DWORD WaitForExit(const win32::Process& process);
DWORD RunProgram(const std::string& path, const std::string& arguments = "");

// How many handles this process has open.
int OpenHandleCount();

// A loaded library. A missing file or export fails the test.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path);

    template <typename Function>
    Function* Export(const std::string& name) const {
        CAPTURE(name);
        Function* const function = win32::FindExport<Function>(Get(), name.c_str());
        REQUIRE((function != nullptr));
        return function;
    }

    HMODULE Get() const { return library_.Get(); }

private:
    win32::Library library_;
};

// The Windows version that programs started from now on see: "win98", "winme", "nt40", "win2k", "winxp" or "win10".
// The test's own process keeps its version; choose that with WINDOWS in add_tests.
class ScopedWindowsVersion {
public:
    explicit ScopedWindowsVersion(const std::string& version);
    ScopedWindowsVersion(const ScopedWindowsVersion&) = delete;
    ScopedWindowsVersion& operator=(const ScopedWindowsVersion&) = delete;
    ~ScopedWindowsVersion();

private:
    std::string previous_;
};

}  // namespace test
