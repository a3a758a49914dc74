#include "tests/support/programs.h"

#include "win32/registry.h"

namespace test {
namespace {

constexpr char kWineKey[] = "Software\\Wine";

bool SetWindowsVersion(const std::string& version) {
    const auto key = win32::Key::Create(HKEY_CURRENT_USER, kWineKey);
    return key && key->WriteString("Version", version);
}

}  // namespace

win32::Process StartProgram(const std::string& path, const std::string& arguments) {
    CAPTURE(path);
    auto process = win32::Process::Start(win32::Quote(path) + (arguments.empty() ? "" : " ") + arguments);
    REQUIRE(process.has_value());
    return std::move(*process);
}

DWORD WaitForExit(const win32::Process& process) {
    const auto code = process.Wait(kPatience);
    if (!code) TerminateProcess(process.Get(), ERROR_TIMEOUT);
    REQUIRE_MESSAGE(code.has_value(), "the program did not end");
    return *code;
}

DWORD RunProgram(const std::string& path, const std::string& arguments) {
    return WaitForExit(StartProgram(path, arguments));
}

int OpenHandleCount() {
    int count = 0;
    DWORD flags = 0;
    for (UINT_PTR value = 4; value < 1024; value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

LoadedLibrary::LoadedLibrary(const std::string& path) : library_(LoadLibraryA(path.c_str())) {
    CAPTURE(path);
    REQUIRE(static_cast<bool>(library_));
}

ScopedWindowsVersion::ScopedWindowsVersion(const std::string& version)
    : previous_(win32::ReadRegistryString(HKEY_CURRENT_USER, kWineKey, "Version").value_or("winxp")) {
    REQUIRE(SetWindowsVersion(version));
}

ScopedWindowsVersion::~ScopedWindowsVersion() { SetWindowsVersion(previous_); }

}  // namespace test
