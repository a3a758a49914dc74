// The two stores of pending reboot operations, as a test sets them up and reads them back.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "win32/handle.h"

namespace test {

using Strings = std::vector<std::wstring>;
Strings Joined(std::initializer_list<Strings> parts);

// The strings, each with its NUL, and the closing NUL.
std::wstring Multi(const Strings& strings);

// "PendingFileRenameOperations", as UTF-16 text.
struct RenameValue {
    static void Put(const std::wstring& value);
    static std::wstring Get();
    static bool Exists();
    static void Delete();
};

// The key that holds "PendingFileRenameOperations".
inline constexpr char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// The Session Manager key under another access list (in SDDL) while the scope lasts; its own list comes back after.
class SessionManagerAccess {
public:
    explicit SessionManagerAccess(const std::string& list);
    // Keeps the key's own list to give it back, for a stand-in that changes it.
    SessionManagerAccess();
    ~SessionManagerAccess();
    SessionManagerAccess(const SessionManagerAccess&) = delete;
    SessionManagerAccess& operator=(const SessionManagerAccess&) = delete;

    // The key's own list, for a stand-in that gives the access back.
    const std::string& Own() const { return own_; }

private:
    std::string own_;
};

// WININIT.INI in the Windows folder. Put("") removes it.
struct Wininit {
    static std::string Path();
    static void Put(const std::string& text);
    static std::string Get();
    static bool Exists();
};

// The line of a stand-in uninstaller's script that leaves a delete for the next start, in the store of the running
// family.
std::string UninstallerRebootDelete(const std::string& path);

// A file held open without sharing, as a running program holds its own file.
class LockedFile {
public:
    explicit LockedFile(const std::string& path);

private:
    win32::Handle handle_;
};

}  // namespace test
