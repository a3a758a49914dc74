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

bool WriteAll(HANDLE file, const std::wstring& text) {
    const DWORD size = static_cast<DWORD>(text.size()) * DWORD{sizeof(wchar_t)};
    DWORD written = 0;
    return WriteFile(file, text.data(), size, &written, nullptr) && written == size;
}

// The bytes of an open file from where it stands to its end. Nothing when a read fails.
std::optional<std::string> ReadToEnd(HANDLE file) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) return std::nullopt;
        if (read == 0) return bytes;
        bytes.append(chunk, read);
    }
}

// The log's UTF-16 code units; an odd last byte is no code unit.
std::optional<std::wstring> ReadAll(HANDLE file) {
    const auto bytes = ReadToEnd(file);
    if (!bytes) return std::nullopt;
    std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
    memcpy(text.data(), bytes->data(), text.size() * sizeof(wchar_t));
    return text;
}

}  // namespace

std::optional<std::wstring> CleanupLog::NextLine() {
    if (!text_) text_ = ReadAll(file_.Get()).value_or(std::wstring());
    if (next_ >= text_->size()) return std::nullopt;
    size_t end = text_->find(L'\n', next_);
    if (end == std::wstring::npos) end = text_->size();
    std::wstring line = text_->substr(next_, end - next_);
    next_ = end + 1;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    return line;
}

std::optional<CleanupLog> OpenCleanupLog(MSIHANDLE install, CleanupLogUse use) {
    LogText(install, L"Opening Cleanup Log File");
    const auto path = CleanupLogPath(install);
    if (!path) {
        custom_actions::ShowNotice(install, L"Failed to Get SOURCEDIR Property", L"Debug -- SOURCEDIR");
        return std::nullopt;
    }
    const bool writing = use == CleanupLogUse::kWrite;
    win32::Handle file(CreateFileW(path->c_str(), writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                   writing ? 0 : FILE_SHARE_READ, nullptr, writing ? CREATE_ALWAYS : OPEN_EXISTING,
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

std::optional<std::wstring> ReadCleanupLogEntry(MSIHANDLE install, CleanupLog& log) {
    for (;;) {
        auto entry = log.NextLine();
        if (!entry) return std::nullopt;
        if (entry->empty() || entry->size() > custom_actions::kPathLength) continue;
        LogText(install, L"Reading File/Directory from Cleanup Log:");
        LogText(install, *entry);
        return entry;
    }
}

void CloseCleanupLog(MSIHANDLE install, CleanupLog& log) {
    LogText(install, L"Closing Cleanup Log File");
    log.Close();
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
