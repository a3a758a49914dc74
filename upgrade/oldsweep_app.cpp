#include "upgrade/oldsweep_app.h"

#include <cstring>

#include "upgrade/paths.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kSettingsFile[] = "OswDat.Ini";
constexpr char kSettingsSection[] = "Oldsweep";
constexpr DWORD kSettingSize = 80;

COldsweepApp* the_app = nullptr;

}  // namespace

COldsweepApp* TheApp() { return the_app; }
void SetTheApp(COldsweepApp* app) { the_app = app; }

int COldsweepApp::ClearProductRecords() {
    records.Clear();
    return 1;
}

std::optional<std::string> COldsweepApp::GetProductName(int index) const {
    const ProductRecord* record = records.At(index);
    if (!record) return std::nullopt;
    return DisplayName(record->type, RunningFamily());
}

std::optional<std::string> COldsweepApp::ReadOswSetting(const char* key) const {
    const std::string module = win32::ModulePath(module_);
    const size_t backslash = win32::FindLast(module, "\\");
    if (backslash == std::string::npos || backslash == 0) return std::nullopt;
    const std::string file = module.substr(0, backslash + 1) + kSettingsFile;
    if (!FileExists(file)) return std::nullopt;
    char value[kSettingSize] = {};
    const DWORD length = GetPrivateProfileStringA(kSettingsSection, key, "", value, sizeof value, file.c_str());
    if (length == 0) return std::nullopt;
    return std::string(value, length);
}

int COldsweepApp::GetProductType(int index) const {
    const ProductRecord* record = records.At(index);
    return record ? static_cast<int>(record->type) : 0;
}

DWORD COldsweepApp::GetProductFlags(int index) const {
    const ProductRecord* record = records.At(index);
    return record ? record->flags : 0;
}

int COldsweepApp::GetProductPath(int index, bool second, char* buffer, DWORD size) const {
    const ProductRecord* record = records.At(index);
    if (!record || !buffer) return 0;
    const std::string& path = second ? record->path2 : record->path1;
    if (path.size() + 1 > size) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 1;
}

int COldsweepApp::GetProductDetailString(int index, int line, char* buffer) const {
    const ProductRecord* record = records.At(index);
    if (!record || !buffer || line < 0 || line >= static_cast<int>(record->details.size())) return 0;
    const std::string& text = record->details[line];
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

int COldsweepApp::IsUninstallSupported(int index) {
    const LoggedStep step(log, win32::Format("IsUninstallSupported(nIndex=%d)", index));
    const ProductRecord* record = records.At(index);
    if (!record) return step.Return(0);
    return step.Return(record->flags & ProductFlags::kAny ? 0 : 1);
}

int COldsweepApp::SetNewTargetPath(const char* path) {
    if (!path || !*path) return 0;
    const LoggedStep step(log, win32::Format("SetNewTargetPath(pBuf=%s)", path));
    std::string folder = path;
    if (win32::EndsWithBackslash(folder)) folder.pop_back();
    new_target_path = folder;
    return step.Return(1);
}

}  // namespace upgrade
