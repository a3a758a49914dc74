#include "upgrade/shared_files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "upgrade/oldsweep_app.h"
#include "upgrade/paths.h"
#include "upgrade/registry_value.h"
#include "win32/text.h"

namespace upgrade {
namespace {

// Only the maker's files are looked after; the letter case of the folder name counts.
constexpr char kMakerFolder[] = "Veltrano";

using RegistryHandle = win32::Unique<HKEY, RegCloseKey>;

const char* YesNo(bool yes) { return yes ? "Yes" : "No"; }

RegistryHandle OpenSharedDlls() {
    RegistryHandle key;
    RegOpenKeyA(HKEY_LOCAL_MACHINE, kSharedDllsKey, key.Receive());
    return key;
}

std::optional<DWORD> DwordOf(DWORD type, const BYTE* data, DWORD size) {
    DWORD value = 0;
    if (type != REG_DWORD || size != sizeof value) return std::nullopt;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

int ExamineSharedFiles(COldsweepApp& app) {
    const LoggedStep step(app.log, "ExamineSharedFiles()");
    app.shared_snapshot.clear();
    const RegistryHandle key = OpenSharedDlls();
    if (!key) return step.Return(1);
    for (DWORD index = 0;; ++index) {
        char name[kValueBufferSize];
        BYTE data[kValueBufferSize];
        DWORD name_size = sizeof name;
        DWORD data_size = sizeof data;
        DWORD type = REG_NONE;
        const LONG result = RegEnumValueA(key.Get(), index, name, &name_size, nullptr, &type, data, &data_size);
        // One value too long for the buffers is passed over; it is no file of the maker's anyway.
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) break;
        const std::string path(name, std::min<size_t>(name_size, sizeof name - 1));
        const auto count = DwordOf(type, data, data_size);
        if (path.find(kMakerFolder) == std::string::npos || !count || *count == 0) continue;
        app.OswLog(win32::Format("%s, %d", path.c_str(), static_cast<int>(*count)));
        app.shared_snapshot.push_back({path, *count, FileExists(path) != 0});
    }
    return step.Return(1);
}

int ResolveSharedFiles(COldsweepApp& app) {
    const LoggedStep step(app.log, "ResolveSharedFiles()");
    const RegistryHandle key = OpenSharedDlls();
    if (!key) return step.Return(1);
    for (const SharedFileCount& entry : app.shared_snapshot) {
        const bool exists = FileExists(entry.name) != 0;
        BYTE data[kValueBufferSize];
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        const LONG result = RegQueryValueExA(key.Get(), entry.name.c_str(), nullptr, &type, data, &size);
        const char* name = entry.name.c_str();
        const int old_count = static_cast<int>(entry.count);
        if (result == ERROR_FILE_NOT_FOUND) {
            app.OswLog(win32::Format("%s, %d -> Null(%s->%s)", name, old_count, YesNo(entry.existed), YesNo(exists)));
            continue;
        }
        const auto count = result == ERROR_SUCCESS ? DwordOf(type, data, size) : std::nullopt;
        if (!count) continue;
        if (*count == entry.count) {
            app.OswLog(win32::Format("%s, %d(Unchanged)", name, old_count));
            continue;
        }
        app.OswLog(win32::Format("%s, %d->%d(%s->%s)", name, old_count, static_cast<int>(*count), YesNo(entry.existed),
                                 YesNo(exists)));
        if (*count != 0) continue;
        if (DeleteFileA(name)) {
            RegDeleteValueA(key.Get(), name);
            app.OswLog(win32::Format("%s deleted, registry value nulled", name));
        } else {
            app.OswLog(win32::Format("Unable to delete %s", name));
        }
    }
    return step.Return(1);
}

}  // namespace upgrade
