#include "tests/upgrade/oldsweep_library.h"

#include <algorithm>

#include "win32/registry.h"

namespace test {
namespace {

constexpr DWORD kDetailSize = 1024;
constexpr DWORD kPathSize = MAX_PATH;

Names SplitLines(const std::string& text) {
    Names lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace

Names Oldsweep::Details(int index) const {
    Names lines;
    char line[kDetailSize];
    for (int number = 0; GetProductDetailString(index, number, line); ++number) lines.emplace_back(line);
    return lines;
}

std::string Oldsweep::Path1(int index) const {
    char path[kPathSize] = {};
    REQUIRE(GetProductPath1(index, path, sizeof path));
    return path;
}

std::string Oldsweep::Path2(int index) const {
    char path[kPathSize] = {};
    REQUIRE(GetProductPath2(index, path, sizeof path));
    return path;
}

LogFolder::LogFolder(bool commit_per_line) {
    PutValue(HKEY_LOCAL_MACHINE, kMakerKey, "OswLogPath", Path());
    if (commit_per_line) PutValue(HKEY_LOCAL_MACHINE, kMakerKey, "OswLogCommit", DWORD{1});
}

LogFolder::~LogFolder() {
    if (const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kMakerKey, KEY_SET_VALUE)) {
        key->DeleteValue("OswLogPath");
        key->DeleteValue("OswLogCommit");
    }
}

Names LogFolder::Lines(const std::string& name) const { return SplitLines(FileBytes(Path() + "\\" + name)); }

Names LinesFrom(const Names& lines, const std::string& first) {
    const auto at = std::find(lines.begin(), lines.end(), first);
    REQUIRE_MESSAGE(at != lines.end(), first);
    return Names(at, lines.end());
}

Names StepLines(const Names& lines, const std::string& entry) {
    Names step = LinesFrom(lines, entry);
    const std::string exit = entry + " returned ";
    const auto end =
        std::find_if(step.begin(), step.end(), [&](const std::string& line) { return line.starts_with(exit); });
    REQUIRE_MESSAGE(end != step.end(), exit);
    step.erase(end + 1, step.end());
    return step;
}

bool HasLine(const Names& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace test
