// Solution packages that the tests run with the shipped Trellex.exe, and what their products record.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "installer/package/package_format.h"
#include "installer/state/resume.h"
#include "installer/state/state_store.h"
#include "tests/support/files.h"
#include "tests/support/package_builder.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/path.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace test {

namespace flags = installer::entry_flags;

inline constexpr uint32_t kBoth = flags::ForWindowsNT | flags::ForWindows9x;
inline constexpr uint32_t kInstallPackage = flags::MsiPackage | flags::InInstallRound | flags::InRollbackRound | kBoth;
inline constexpr char kTestKey[] = "Software\\Veltrano Test\\";

inline std::optional<std::string> Recorded(const std::string& product, const char* name) {
    return win32::ReadRegistryString(HKEY_LOCAL_MACHINE, kTestKey + product, name);
}

inline bool IsInstalled(const std::string& product) { return Recorded(product, "Installed") == "1"; }

inline std::string Narrow(const std::string& log) {
    if (!log.starts_with("\xFF\xFE")) return log;
    return win32::ToAnsi(std::wstring(reinterpret_cast<const wchar_t*>(log.data() + 2), (log.size() - 2) / 2));
}

// A solution package in a folder of its own, with its own temporary folder for the extraction.
struct Solution {
    TempFolder folder;
    std::string path = folder / "setup package.exe";
    std::string log = folder / "setup.log";
    std::string temp = folder / "temp";
    PackageBuilder builder;

    Solution() {
        REQUIRE(CreateDirectoryA(temp.c_str(), nullptr));
        REQUIRE(SetEnvironmentVariableA("TEMP", temp.c_str()));
        builder.options.UiLevel = installer::kUiNone;
    }

    Solution& Add(const std::string& fixture, uint32_t entry_flags, const std::wstring& product_code = L"") {
        return Add(fixture, fixture, entry_flags, product_code);
    }

    Solution& Add(const std::string& name, const std::string& fixture, uint32_t entry_flags,
                  const std::wstring& product_code = L"") {
        builder.Add({.name = win32::ToWide(name),
                     .flags = entry_flags,
                     .bytes = "",
                     .source = FixturePath(fixture),
                     .product_code = product_code});
        return *this;
    }

    DWORD Run(const std::string& arguments = "") {
        std::string error;
        REQUIRE_MESSAGE(builder.Write(DistPath("Trellex.exe"), path, &error), error);
        return RunProgram(path, LogSwitch() + " " + arguments);
    }

    win32::Process Start(const std::string& arguments = "") {
        std::string error;
        REQUIRE_MESSAGE(builder.Write(DistPath("Trellex.exe"), path, &error), error);
        return StartProgram(path, arguments);
    }

    // A switch whose value holds blanks stands in quotes as a whole.
    std::string LogSwitch() const { return "\"/l:" + log + "\""; }

    // Does what Windows does at the next logon: runs the stored resume line once, and waits for it.
    DWORD Resume() const {
        const auto line = win32::ReadRegistryString(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry);
        REQUIRE(line);
        REQUIRE(win32::Key::Open(HKEY_CURRENT_USER, installer::kRunOnceKey, KEY_SET_VALUE)
                    ->DeleteValue(installer::kResumeEntry));
        REQUIRE(installer::WriteStateDword(installer::kResumeDelayValue, 0));
        REQUIRE(SetCurrentDirectoryA("C:\\"));
        const auto resumed = win32::Process::Start(*line);
        REQUIRE(resumed);
        return WaitForExit(*resumed);
    }

    std::string Log() const { return Narrow(FileBytes(log)); }

    // The run left nothing behind: no state, no resume entry, no extraction folder.
    void CheckCleanedUp() const {
        CHECK_FALSE(KeyExists(HKEY_CURRENT_USER, installer::kStateKey));
        CHECK_FALSE(win32::ReadRegistryString(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry));
        CHECK(ListTree(temp).empty());
    }
};

// The window of `process` that holds a control with this id.
inline HWND WaitForWindowWith(DWORD process, int control) {
    HWND found = nullptr;
    const bool appeared = WaitUntil([&] {
        for (HWND window = FindWindowExA(nullptr, nullptr, nullptr, nullptr); window;
             window = FindWindowExA(nullptr, window, nullptr, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == process && IsWindowVisible(window) && GetDlgItem(window, control)) {
                found = window;
                return true;
            }
        }
        return false;
    });
    REQUIRE_MESSAGE(appeared, "no window with control ", control);
    return found;
}

}  // namespace test
