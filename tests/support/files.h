#pragma once

#include <string>
#include <string_view>
#include <vector>

// Set-up helpers here fail the test when they cannot do their work.
namespace test {

// A file that ships, and a fixture or stand-in built for the tests.
std::string DistPath(const std::string& name);
std::string FixturePath(const std::string& name);

// A new folder on drive C:, with a blank in its name, removed with all in it.
class TempFolder {
public:
    // A new folder in `within`, removed with everything in it at the end.
    explicit TempFolder(std::string_view within = "C:");
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view relative) const;

private:
    std::string path_;
};

// Both create the folders above the new file.
void PutFile(const std::string& path, std::string_view bytes = "");
void PutCopy(const std::string& source, const std::string& path);

std::string FileBytes(const std::string& path);
bool Exists(const std::string& path);

// Everything below a folder, as sorted relative paths. Folders end with a backslash; links are not followed.
std::vector<std::string> ListTree(const std::string& folder);

// A link to a folder, which Windows programs see as a reparse point.
void PutFolderLink(const std::string& link, const std::string& target);

// A file's access list in the string form of security descriptors, such as "D:(A;;FA;;;SY)"; the owner and group
// are left out, since Wine keeps no owner but the user that runs it.
std::string AccessList(const std::string& path);
// The access list of a security descriptor (of a file or a registry key) in that form.
std::string AccessListText(const void* descriptor);
void PutAccessList(const std::string& path, const std::string& list);
// The user that the test runs as, in that form: the owner of every file it makes.
std::string UserSid();

// A link to a Linux device such as "/dev/full", which Windows programs open as a file: a full disk for writes.
void PutDeviceLink(const std::string& link, const std::string& device);

}  // namespace test
