#include "custom_actions/common/log.h"

#include <vector>

namespace custom_actions {
namespace {

constexpr int kLogLineKind = 4;
constexpr int kMessageCapacity = 260;
constexpr DWORD kFormattedCapacity = 1040;

HINSTANCE module_instance = nullptr;

UINT SendLine(MSIHANDLE install, const std::wstring& text) {
    const MsiHandle record(MsiCreateRecord(2));
    if (!record) return kFunctionFailed;
    MsiRecordSetInteger(record.Get(), 1, kLogLineKind);
    MsiRecordSetStringW(record.Get(), 2, text.c_str());
    const int answer = MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.Get());
    return answer >= 0 ? kSuccess : kFunctionFailed;
}

std::wstring SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result(text ? text : L"", text ? length : 0);
    if (text) LocalFree(text);
    return result;
}

}  // namespace

void KeepModuleInstance(HINSTANCE module) { module_instance = module; }

HINSTANCE ModuleInstance() { return module_instance; }

UINT LogText(MSIHANDLE install, const std::wstring& text, DWORD error) {
    const UINT status = SendLine(install, text);
    if (status != kSuccess || error == 0) return status;
    const std::wstring explanation = SystemText(error);
    if (!explanation.empty()) SendLine(install, explanation);
    return status;
}

UINT LogMessage(MSIHANDLE install, UINT id, DWORD error, std::initializer_list<Insert> inserts) {
    wchar_t pattern[kMessageCapacity] = L"";
    LoadStringW(ModuleInstance(), id, pattern, kMessageCapacity);

    // The pattern is our own text; the inserts are only ever copied into it.
    std::vector<DWORD_PTR> arguments;
    for (const Insert& insert : inserts) {
        if (const auto* text = std::get_if<std::wstring>(&insert)) {
            arguments.push_back(reinterpret_cast<DWORD_PTR>(text->c_str()));
        } else {
            arguments.push_back(static_cast<DWORD_PTR>(std::get<int>(insert)));
        }
    }
    wchar_t formatted[kFormattedCapacity] = L"";
    // A pattern that names an insert it was not given must not read past the inserts.
    const DWORD flags = arguments.empty() ? FORMAT_MESSAGE_IGNORE_INSERTS : FORMAT_MESSAGE_ARGUMENT_ARRAY;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, pattern, 0, 0, formatted, kFormattedCapacity,
                       reinterpret_cast<va_list*>(arguments.empty() ? nullptr : arguments.data()));
    return LogText(install, std::wstring(formatted, length), error);
}

void ShowNotice(MSIHANDLE install, const std::wstring& text, const std::wstring& caption) {
    if (RunsWithFullUi(install)) {
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
    } else {
        LogText(install, caption + L": " + text);
    }
}

}  // namespace custom_actions
