#include "custom_actions/Actkit/cleanup_log.h"

#include <cstring>

#include "custom_actions/common/log.h"
#include "custom_actions/common/paths.h"
#include "custom_actions/common/session.h"

namespace actkit {
namespace {

using custom_actions::LogText;

constexpr wchar_t kCleanupLogName[] = L"PkgClnup.log";
constexpr wchar_t kLineEnd[] = L"\r\n";

std::optional<std::wstring> CleanupLogPath(MSIHANDLE install) {
    const custom_actions::Text source = custom_actions::ReadProperty(install, L"SOURCEDIR", MAX_PATH);
    if (!source) return std::nullopt;
    return custom_actions::AddBackslash(source.value) + kCleanupLogName;
}

std::optional<std::wstring> OpeningPath(MSIHANDLE install) {
    LogText(install, L"Opening Cleanup Log File");
    auto path = CleanupLogPath(install);
    if (!path) custom_actions::ShowNotice(install, L"Failed to Get SOURCEDIR Property", L"Debug -- SOURCEDIR");
    return path;
}

bool WriteAll(HANDLE file, const std::wstring& text) {
    const DWORD size = static_cast<DWORD>(text.size()) * DWORD{sizeof(wchar_t)};
    DWORD written = 0;
    return WriteFile(file, text.data(), size, &written, nullptr) && written == size;
}

// The log's UTF-16 code units; an odd last byte is no code unit.
std::optional<std::wstring> ReadAll(HANDLE file) {
    const auto bytes = custom_actions::ReadToEnd(file);
    if (!bytes) return std::nullopt;
    std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
    memcpy(text.data(), bytes->data(), text.size() * sizeof(wchar_t));
    return text;
}

}  // namespace

std::optional<CleanupLog> OpenCleanupLog(MSIHANDLE install) {
    const auto path = OpeningPath(install);
    if (!path) return std::nullopt;
    win32::Handle file(CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        LogText(install, L"...failed.");
        return std::nullopt;
    }
    return CleanupLog(std::move(file));
}

bool WriteCleanupLogEntry(MSIHANDLE install, const CleanupLog* log, const std::wstring& path) {
    if (!log) return true;
    LogText(install, L"Writing File/Directory to Cleanup Log:");
    LogText(install, path);
    return WriteAll(log->Get(), path) && WriteAll(log->Get(), kLineEnd);
}

void CloseCleanupLog(MSIHANDLE install, CleanupLog& log) {
    LogText(install, L"Closing Cleanup Log File");
    log.Close();
}

std::optional<std::vector<std::wstring>> ReadCleanupLog(MSIHANDLE install) {
    const auto path = OpeningPath(install);
    if (!path) return std::nullopt;
    const win32::Handle file(CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        LogText(install, L"...failed.");
        return std::nullopt;
    }

    std::vector<std::wstring> entries;
    const auto text = ReadAll(file.Get());
    for (size_t start = 0; text && start < text->size();) {
        size_t end = text->find(L'\n', start);
        if (end == std::wstring::npos) end = text->size();
        std::wstring entry = text->substr(start, end - start);
        start = end + 1;
        if (!entry.empty() && entry.back() == L'\r') entry.pop_back();
        if (entry.empty() || entry.size() > custom_actions::kPathLength) continue;
        LogText(install, L"Reading File/Directory from Cleanup Log:");
        LogText(install, entry);
        entries.push_back(std::move(entry));
    }
    LogText(install, L"Closing Cleanup Log File");
    return entries;
}

bool DeleteCleanupLog(MSIHANDLE install) {
    const auto path = CleanupLogPath(install);
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return DeleteFileW(path->c_str());
}

}  // namespace actkit
