#include "win32/path.h"

#include <algorithm>

#include "win32/text.h"

namespace win32 {
namespace {

constexpr size_t kNone = std::string_view::npos;

size_t LastBackslash(std::string_view path) { return FindLast(path, "\\"); }

// Windows takes a device name for the device whatever extension or trailing blanks it has.
bool IsDeviceName(std::string_view name) {
    std::string stem = ToUpper(name.substr(0, name.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
        return stem[3] >= '1' && stem[3] <= '9';
    }
    constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONFIG$", "CONIN$", "CONOUT$"};
    return std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices);
}

}  // namespace

bool EndsWithBackslash(std::string_view path) { return !path.empty() && LastBackslash(path) == path.size() - 1; }

std::string AddBackslash(std::string_view path) {
    std::string result(path);
    if (!path.empty() && !EndsWithBackslash(path)) result += '\\';
    return result;
}

std::string AppendPathPart(std::string_view path, std::string_view part) { return AddBackslash(path).append(part); }

std::string FileNamePart(std::string_view path) {
    return std::string(EndsWithBackslash(path) ? path : path.substr(LastBackslash(path) + 1));
}

std::string FolderPart(std::string_view path) { return std::string(path.substr(0, LastBackslash(path) + 1)); }

std::string ParentFolder(std::string_view path) {
    const size_t last = LastBackslash(path);
    return std::string(path.substr(0, last == kNone ? 0 : last));
}

std::string StripExtension(std::string_view name) { return std::string(name.substr(0, name.rfind('.'))); }

bool IsPlainFileName(std::string_view name) {
    // Windows drops trailing full stops and blanks, so a name made of nothing else is the folder or its parent.
    if (name.find_first_not_of(". ") == kNone) return false;
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < ' '; })) return false;
    return FindFirst(name, "\\/:*?\"<>|") == kNone && !IsDeviceName(name);
}

}  // namespace win32
