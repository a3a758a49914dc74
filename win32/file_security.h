#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The security of a file that is about to be replaced, so that the file that takes its place keeps it: a draft that
// is renamed over a file would otherwise bring the access list that its folder gives to a new file. The audit list
// is not carried over: reading it takes a privilege that the callers are not given.
namespace win32 {

class FileSecurity {
public:
    // What the file at `path` has: its access list, owner and group. Empty where there is nothing to carry over, and
    // a file put there gets what any new file gets: on Windows 9x, for a path that names nothing, and on a volume
    // that keeps no access lists. Nothing when it cannot be read; GetLastError then tells why.
    static std::optional<FileSecurity> Of(const std::wstring& path);
    static std::optional<FileSecurity> Of(const std::string& path);

    bool empty() const { return descriptor_.empty(); }

    // The rights that a handle needs for `PutOn`; 0 when empty.
    DWORD NeededAccess() const { return empty() ? 0 : WRITE_DAC | WRITE_OWNER; }

    // Gives the file the access list, and the owner and group where they can be set: setting another owner than
    // oneself takes a privilege. False when the access list could not be set; empty security always succeeds.
    bool PutOn(HANDLE file) const;
    bool PutOn(const std::wstring& path) const;

    // For a file about to be created: the access list alone, which the creator may give whatever its owner. Lives as
    // long as this object; null when empty.
    class ForCreation {
    public:
        explicit ForCreation(const FileSecurity& security);
        ForCreation(const ForCreation&) = delete;
        ForCreation& operator=(const ForCreation&) = delete;
        SECURITY_ATTRIBUTES* Get() { return use_ ? &attributes_ : nullptr; }

    private:
        SECURITY_DESCRIPTOR descriptor_{};
        SECURITY_ATTRIBUTES attributes_{};
        bool use_ = false;
    };

private:
    explicit FileSecurity(std::vector<BYTE> descriptor) : descriptor_(std::move(descriptor)) {}
    PSECURITY_DESCRIPTOR Descriptor() const { return const_cast<BYTE*>(descriptor_.data()); }

    // Self-relative, as GetFileSecurity gives it; empty when there is nothing to carry over.
    std::vector<BYTE> descriptor_;
};

// Gives `draft` the security of `replaced`, the file that it is about to replace, before it is moved there. False
// when that cannot be done, and the draft must not take the file's place; GetLastError then tells why.
bool CarrySecurity(const std::wstring& replaced, const std::wstring& draft);
bool CarrySecurity(const std::string& replaced, const std::string& draft);

}  // namespace win32
