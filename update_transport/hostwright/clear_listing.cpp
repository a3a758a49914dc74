#include "update_transport/hostwright/clear_listing.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "win32/file.h"
#include "win32/folder.h"
#include "win32/os.h"
#include "win32/text.h"

namespace transport {
namespace {

constexpr int kNamesToTry = 1000;

// Lets nobody in but the user that the calling thread acts for.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() = default;
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    bool Build() {
        win32::Handle token;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive()) &&
            (GetLastError() != ERROR_NO_TOKEN ||
             !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()))) {
            return false;
        }
        struct {
            TOKEN_USER token;
            BYTE sid[SECURITY_MAX_SID_SIZE];
        } user;
        DWORD size = 0;
        const bool built = GetTokenInformation(token.Get(), TokenUser, &user, sizeof user, &size) &&
                           InitializeAcl(&list_.header, sizeof list_, ACL_REVISION) &&
                           AddAccessAllowedAce(&list_.header, ACL_REVISION, FILE_ALL_ACCESS, user.token.User.Sid) &&
                           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                           SetSecurityDescriptorDacl(&descriptor_, TRUE, &list_.header, FALSE);
        // From Windows 2000 on, the folder would otherwise add its own entries.
        if (win32::OsVersion().dwMajorVersion >= 5) descriptor_.Control |= SE_DACL_PROTECTED;
        return built;
    }

    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

private:
    struct {
        ACL header;
        BYTE entry[sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
    } list_{};
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{sizeof attributes_, &descriptor_, FALSE};
};

std::string NextName() {
    static std::atomic<unsigned> count;
    return win32::Format("~VELTW23-%lX-%X.TMP", GetCurrentProcessId(), ++count);
}

void Overwrite(const std::string& path, size_t size) {
    const auto file = win32::File::Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!file) return;
    const char zeros[4096] = {};
    while (size > 0) {
        const size_t count = std::min(size, sizeof zeros);
        if (!file->Write(zeros, count)) break;
        size -= count;
    }
    file->Flush();
}

}  // namespace

ClearListing::~ClearListing() {
    if (path_.empty()) return;
    Overwrite(path_, size_);
    DeleteFileA(path_.c_str());
}

bool ClearListing::Create(std::string_view text) {
    const std::string folder = win32::TempFolder();
    const bool has_security = win32::IsNtFamily();
    OwnerOnlySecurity security;
    if (folder.empty() || (has_security && !security.Build())) return false;

    for (int attempt = 0; attempt < kNamesToTry; ++attempt) {
        std::string path = folder + NextName();
        win32::Handle handle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, has_security ? security.Attributes() : nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (handle) {
            path_ = std::move(path);
            size_ = text.size();
            return win32::File(std::move(handle)).Write(text);
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return false;
}

}  // namespace transport
