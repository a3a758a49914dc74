#include "tests/support/files.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>

#include "tests/support/test.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/process.h"

namespace test {
namespace {

std::string FixtureFolder() { return win32::ParentFolder(win32::ModulePath()); }

std::string UnixPath(const std::string& path) {
    auto* const convert =
        win32::FindExport<char*(const wchar_t*)>(GetModuleHandleA("kernel32"), "wine_get_unix_file_name");
    REQUIRE((convert != nullptr));
    char* const converted = convert(win32::ToWide(path).c_str());
    REQUIRE(converted != nullptr);
    std::string result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

}  // namespace

std::string DistPath(const std::string& name) { return win32::FolderPart(FixtureFolder()) + "dist\\" + name; }

std::string FixturePath(const std::string& name) { return win32::AppendPathPart(FixtureFolder(), name); }

TempFolder::TempFolder(std::string_view within) {
    static unsigned count = 0;
    path_ = win32::AppendPathPart(within, win32::Format("test %lu-%u", GetCurrentProcessId(), ++count));
    REQUIRE(CreateDirectoryA(path_.c_str(), nullptr));
}

TempFolder::~TempFolder() { win32::RemoveTree(path_); }

std::string TempFolder::operator/(std::string_view relative) const { return win32::AppendPathPart(path_, relative); }

void PutFile(const std::string& path, std::string_view bytes) {
    CAPTURE(path);
    win32::CreateFolderChain(win32::ParentFolder(path));
    const auto file = win32::File::Create(path);
    REQUIRE((file && file->Write(bytes)));
}

void PutCopy(const std::string& source, const std::string& path) { PutFile(path, FileBytes(source)); }

std::string FileBytes(const std::string& path) {
    CAPTURE(path);
    auto bytes = win32::ReadWholeFile(path);
    REQUIRE(bytes.has_value());
    return std::move(*bytes);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : win32::ListFolder(folder)) {
        paths.push_back(entry.IsFolder() ? entry.name + '\\' : entry.name);
        if (!entry.IsFolder() || entry.IsLink()) continue;
        for (const auto& below : ListTree(win32::AppendPathPart(folder, entry.name))) {
            paths.push_back(win32::AppendPathPart(entry.name, below));
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

namespace {

// Whether the folder lists the name, even when what it names cannot be opened.
bool Listed(const std::string& path) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

void PutLink(const std::string& link, const std::string& unix_target) {
    // Wine makes no links itself, but it starts Linux programs, without a handle to wait on.
    std::string command = "ln -s " + win32::Quote(unix_target) + ' ' + win32::Quote(UnixPath(link));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    REQUIRE(CreateProcessA("\\\\?\\unix\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &started));
    REQUIRE(WaitUntil([&] { return Listed(link); }));
}

}  // namespace

void PutFolderLink(const std::string& link, const std::string& target) { PutLink(link, UnixPath(target)); }

void PutDeviceLink(const std::string& link, const std::string& device) { PutLink(link, device); }

std::string AccessListText(const void* descriptor) {
    char* text = nullptr;
    REQUIRE(ConvertSecurityDescriptorToStringSecurityDescriptorA(const_cast<void*>(descriptor), SDDL_REVISION_1,
                                                                 DACL_SECURITY_INFORMATION, &text, nullptr));
    std::string list = text;
    LocalFree(text);
    return list;
}

std::string AccessList(const std::string& path) {
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::string descriptor(size, '\0');
    REQUIRE(GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size));
    return AccessListText(descriptor.data());
}

void PutAccessList(const std::string& path, const std::string& list) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorA(list.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    const bool put = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    REQUIRE(put);
    REQUIRE(AccessList(path) == list);
}

std::string UserSid() {
    win32::Handle token;
    REQUIRE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()));
    alignas(TOKEN_USER) BYTE user[256];
    DWORD size = 0;
    REQUIRE(GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &size));
    char* text = nullptr;
    REQUIRE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text));
    std::string sid = text;
    LocalFree(text);
    return sid;
}

}  // namespace test
