#include "tests/custom_actions/package.h"

#include <msiquery.h>

#include "tests/support/test.h"
#include "win32/folder.h"
#include "win32/path.h"
#include "win32/text.h"

namespace test {
namespace {

std::wstring Wide(const std::string& text) { return win32::ToWide(text); }

}  // namespace

PackageCopy::PackageCopy(const std::string& fixture) {
    extraction_folder_ = temp_ / "~VTX1A2B";
    source_folder_ = extraction_folder_ + "\\" + fixture + "\\";
    path_ = source_folder_ + fixture;
    PutCopy(FixturePath(fixture), path_);
}

void PackageCopy::Edit(const std::vector<std::string>& queries) const {
    MSIHANDLE database = 0;
    REQUIRE(MsiOpenDatabaseW(Wide(path_).c_str(), reinterpret_cast<LPCWSTR>(MSIDBOPEN_DIRECT), &database) ==
            ERROR_SUCCESS);
    for (const std::string& query : queries) {
        CAPTURE(query);
        MSIHANDLE view = 0;
        REQUIRE(MsiDatabaseOpenViewW(database, Wide(query).c_str(), &view) == ERROR_SUCCESS);
        CHECK(MsiViewExecute(view, 0) == ERROR_SUCCESS);
        MsiCloseHandle(view);
    }
    CHECK(MsiDatabaseCommit(database) == ERROR_SUCCESS);
    MsiCloseHandle(database);
}

void PackageCopy::Insert(const std::string& query, std::initializer_list<std::string> values) const {
    std::vector<std::wstring> wide;
    for (const std::string& value : values) wide.push_back(Wide(value));
    InsertValues(query, wide);
}

void PackageCopy::Insert(const std::string& query, std::initializer_list<std::wstring> values) const {
    InsertValues(query, values);
}

void PackageCopy::InsertValues(const std::string& query, const std::vector<std::wstring>& values) const {
    CAPTURE(query);
    MSIHANDLE database = 0;
    REQUIRE(MsiOpenDatabaseW(Wide(path_).c_str(), reinterpret_cast<LPCWSTR>(MSIDBOPEN_DIRECT), &database) ==
            ERROR_SUCCESS);
    MSIHANDLE view = 0;
    REQUIRE(MsiDatabaseOpenViewW(database, Wide(query).c_str(), &view) == ERROR_SUCCESS);
    const MSIHANDLE record = MsiCreateRecord(values.size());
    UINT field = 0;
    for (const std::wstring& value : values) MsiRecordSetStringW(record, ++field, value.c_str());
    CHECK(MsiViewExecute(view, record) == ERROR_SUCCESS);
    MsiCloseHandle(record);
    MsiCloseHandle(view);
    CHECK(MsiDatabaseCommit(database) == ERROR_SUCCESS);
    MsiCloseHandle(database);
}

void PackageCopy::StoreTextAsUtf8() const {
    const TempFolder folder;
    PutFile(folder / "_ForceCodepage.idt", "\r\n\r\n65001\t_ForceCodepage\r\n");
    MSIHANDLE database = 0;
    REQUIRE(MsiOpenDatabaseW(Wide(path_).c_str(), reinterpret_cast<LPCWSTR>(MSIDBOPEN_DIRECT), &database) ==
            ERROR_SUCCESS);
    CHECK(MsiDatabaseImportW(database, Wide(folder.Path()).c_str(), L"_ForceCodepage.idt") == ERROR_SUCCESS);
    CHECK(MsiDatabaseCommit(database) == ERROR_SUCCESS);
    MsiCloseHandle(database);
}

InstallerLog::InstallerLog() {
    MsiSetExternalUIRecord(Handle, INSTALLLOGMODE_INFO | INSTALLLOGMODE_ACTIONSTART, this, &previous_);
}

InstallerLog::~InstallerLog() { MsiSetExternalUIRecord(previous_, INSTALLLOGMODE_INFO, nullptr, nullptr); }

int WINAPI InstallerLog::Handle(void* context, UINT type, MSIHANDLE record) {
    constexpr int kLogLine = 4;
    if ((type & 0xFF000000) == INSTALLMESSAGE_ACTIONSTART) {
        wchar_t text[2048] = L"";
        DWORD size = 2048;
        MsiRecordGetStringW(record, 1, text, &size);
        static_cast<InstallerLog*>(context)->lines_.push_back("Action " + win32::ToAnsi(std::wstring(text, size)));
    }
    if ((type & 0xFF000000) != INSTALLMESSAGE_INFO || MsiRecordGetInteger(record, 1) != kLogLine) return 0;
    wchar_t text[2048] = L"";
    DWORD size = 2048;
    if (MsiRecordGetStringW(record, 2, text, &size) == ERROR_SUCCESS) {
        static_cast<InstallerLog*>(context)->lines_.push_back(win32::ToAnsi(std::wstring(text, size)));
    }
    return 0;
}

size_t InstallerLog::Count(const std::string& text) const {
    size_t count = 0;
    for (const std::string& line : lines_) count += line.find(text) != std::string::npos;
    return count;
}

bool InstallerLog::Has(const std::string& text) const {
    for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string InstallerLog::Joined() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
}

OpenedPackage::OpenedPackage(const std::string& path, INSTALLUILEVEL level, Costing costing) {
    MsiSetInternalUI(level, nullptr);
    REQUIRE(MsiOpenPackageW(Wide(path).c_str(), &handle_) == ERROR_SUCCESS);
    const bool costed = costing == kCosted;
    for (const char* action : {"CostInitialize", "FileCost", "CostFinalize", "ResolveSource"}) {
        CAPTURE(action);
        if (costed || action == std::string("ResolveSource")) REQUIRE(Run(action) == ERROR_SUCCESS);
    }
}

OpenedPackage::~OpenedPackage() { MsiCloseHandle(handle_); }

UINT OpenedPackage::Run(const std::string& action) const { return MsiDoActionW(handle_, Wide(action).c_str()); }

std::string OpenedPackage::Property(const std::string& name) const {
    wchar_t value[16384] = L"";
    DWORD size = 16384;
    REQUIRE(MsiGetPropertyW(handle_, Wide(name).c_str(), value, &size) == ERROR_SUCCESS);
    return win32::ToAnsi(std::wstring(value, size));
}

void OpenedPackage::SetProperty(const std::string& name, const std::string& value) const {
    REQUIRE(MsiSetPropertyW(handle_, Wide(name).c_str(), Wide(value).c_str()) == ERROR_SUCCESS);
}

std::string OpenedPackage::TargetPath(const std::string& directory) const {
    wchar_t value[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    REQUIRE(MsiGetTargetPathW(handle_, Wide(directory).c_str(), value, &size) == ERROR_SUCCESS);
    return win32::ToAnsi(std::wstring(value, size));
}

UINT Install(const std::string& path, const std::string& properties) {
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    return MsiInstallProductW(Wide(path).c_str(), Wide(properties).c_str());
}

UINT Uninstall(const std::string& path, const std::string& properties) {
    return Install(path, "REMOVE=ALL " + properties);
}

}  // namespace test
