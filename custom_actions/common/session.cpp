#include "custom_actions/common/session.h"

namespace custom_actions {
namespace {

constexpr UINT kFullUiLevel = 5;

template <typename Read>
Text ReadInto(size_t capacity, Read read) {
    std::wstring buffer(capacity, L'\0');
    DWORD size = static_cast<DWORD>(capacity);
    Text text;
    text.status = read(buffer.data(), &size);
    if (text.status == kSuccess) text.value.assign(buffer.data(), size < capacity ? size : 0);
    return text;
}

}  // namespace

Text ReadProperty(MSIHANDLE install, const wchar_t* name, size_t capacity) {
    return ReadInto(capacity,
                    [&](wchar_t* buffer, DWORD* size) { return MsiGetPropertyW(install, name, buffer, size); });
}

Text ReadField(MSIHANDLE record, UINT field, size_t capacity) {
    return ReadInto(capacity,
                    [&](wchar_t* buffer, DWORD* size) { return MsiRecordGetStringW(record, field, buffer, size); });
}

Text ReadSourcePath(MSIHANDLE install, const wchar_t* directory) {
    return ReadInto(MAX_PATH,
                    [&](wchar_t* buffer, DWORD* size) { return MsiGetSourcePathW(install, directory, buffer, size); });
}

std::optional<MsiHandle> OpenView(MSIHANDLE database, const wchar_t* query, MSIHANDLE parameters, UINT& status) {
    MsiHandle view;
    status = MsiDatabaseOpenViewW(database, query, view.Receive());
    if (status != kSuccess) return std::nullopt;
    status = MsiViewExecute(view.Get(), parameters);
    if (status != kSuccess) return std::nullopt;
    return view;
}

MsiHandle Parameters(const std::wstring& first) {
    MsiHandle record(MsiCreateRecord(1));
    if (record) MsiRecordSetStringW(record.Get(), 1, first.c_str());
    return record;
}

std::optional<MsiHandle> Fetch(MSIHANDLE view) {
    MsiHandle row;
    if (MsiViewFetch(view, row.Receive()) != kSuccess) return std::nullopt;
    return row;
}

bool RunsWithFullUi(MSIHANDLE install) {
    const Text level = ReadProperty(install, L"UILevel", 16);
    return level && _wtoi(level.value.c_str()) >= static_cast<int>(kFullUiLevel);
}

}  // namespace custom_actions
