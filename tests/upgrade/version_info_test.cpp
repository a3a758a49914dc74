#include "upgrade/version_info.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/staging.h"

namespace {

constexpr char kEntry[] = "ExamineVersionInfo()";

// The lines that one report writes, from its entry line to its exit line.
test::Names Report(const char* folder, int kind) {
    const test::LogFolder logs;
    {
        const test::Oldsweep library;
        library.ExamineVersionInfo(folder, kind);
    }
    return test::StepLines(logs.Lines(), kEntry);
}

std::string SizeText(const std::string& path) {
    return "Size: " + upgrade::FormatThousands(static_cast<DWORD>(test::FileBytes(path).size())) + " bytes";
}

}  // namespace

TEST_CASE("each library of a folder is reported by its version, size and times, numbered in the search's order") {
    const test::TempFolder folder;
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) test::PutCopy(test::OldLibraryPath(), folder / name);
    test::SetLastWriteDate(folder / "a.dll", 2003, 4, 26, 13, 5);
    test::SetLastWriteDate(folder / "b.dll", 1999, 1, 6, 0, 30);
    REQUIRE(CreateDirectoryA((folder / "sub.dll").c_str(), nullptr));
    test::PutFile(folder / "notes.txt");

    const test::Names lines = Report(folder.Path().c_str(), OSW_FILES_LIBRARIES);
    // Reading the files may move their access times on, so those lines are left out of the comparison.
    const auto without_access = [](test::Names report) {
        std::erase_if(report, [](const std::string& line) { return line.starts_with("LastAccessTime: "); });
        return report;
    };
    CHECK(without_access(Report((folder.Path() + "\\").c_str(), OSW_FILES_LIBRARIES)) == without_access(lines));
    REQUIRE(lines.size() == 1 + 1 + 3 * 6 + 1);
    CHECK(lines[1] == "Scanning " + folder.Path() + " for *.DLL");
    const std::string names[] = {"a.dll", "b.dll", "c.dll"};
    for (int k = 0; k < 3; ++k) {
        CAPTURE(k);
        const auto group = lines.begin() + 2 + 6 * k;
        CHECK(group[0] == "DLL" + std::to_string(k + 1) + ": " + names[k]);
        CHECK(group[1] == "Version: 1.02.03.04");
        CHECK(group[2] == SizeText(folder / names[k]));
        CHECK(group[3].starts_with("CreationTime: "));
        CHECK(group[4].starts_with("LastAccessTime: "));
    }
    CHECK(lines[7] == "LastWriteTime: 4/26/03, 1:05PM");
    CHECK(lines[13] == "LastWriteTime: 1/ 6/99, 12:30AM");
    CHECK(lines.back() == "ExamineVersionInfo() returned 1");
}

TEST_CASE("programs come first and are numbered apart; a file without a version record shows 0.00.00.00") {
    const test::TempFolder folder;
    test::PutCopy(test::OldProgramPath(test::OldProgram::NoVersion), folder / "plain.exe");
    REQUIRE(CreateDirectoryA((folder / "folder.exe").c_str(), nullptr));
    test::PutCopy(test::OldLibraryPath(), folder / "one.dll");
    const test::Names lines = Report(folder.Path().c_str(), OSW_FILES_ALL);
    REQUIRE(lines.size() == 1 + 1 + 6 + 1 + 6 + 1);
    CHECK(lines[1] == "Scanning " + folder.Path() + " for *.EXE");
    CHECK(lines[2] == "Exe1: plain.exe");
    CHECK(lines[3] == "Version: 0.00.00.00");
    CHECK(lines[8] == "Scanning " + folder.Path() + " for *.DLL");
    CHECK(lines[9] == "DLL1: one.dll");
}

TEST_CASE("a folder that is missing or not named answers 0, and an unknown kind scans nothing") {
    const test::TempFolder folder;
    test::PutCopy(test::OldLibraryPath(), folder / "one.dll");
    const struct {
        std::optional<std::string> folder;
        int kind;
        int answer;
    } cases[] = {{folder / "missing", OSW_FILES_ALL, 0},
                 {"", OSW_FILES_ALL, 0},
                 {std::nullopt, OSW_FILES_ALL, 0},
                 {folder.Path(), 7, 1}};
    for (const auto& c : cases) {
        CAPTURE(c.folder);
        const test::LogFolder logs;
        {
            const test::Oldsweep library;
            CHECK(library.ExamineVersionInfo(c.folder ? c.folder->c_str() : nullptr, c.kind) == c.answer);
        }
        CHECK(test::StepLines(logs.Lines(), kEntry) ==
              test::Names{kEntry, std::string(kEntry) + " returned " + std::to_string(c.answer)});
    }
}

TEST_CASE("a count gets a comma before every three digits from the right") {
    const struct {
        DWORD count;
        const char* text;
    } cases[] = {{0, "0"},          {999, "999"},           {1000, "1,000"},
                 {65536, "65,536"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"}};
    for (const auto& c : cases) CHECK(upgrade::FormatThousands(c.count) == c.text);
}

TEST_CASE("a version record is read only when it is there") {
    upgrade::FileVersionInfo info;
    CHECK(info.Read(test::OldLibraryPath()) == 1);
    CHECK(info.FileVersion() == std::array<DWORD, 4>{1, 2, 3, 4});
    CHECK(info.Read(test::OldProgramPath(test::OldProgram::NoVersion)) == 0);
    CHECK(info.FileVersion() == std::array<DWORD, 4>{});
    CHECK(info.Read("C:\\no such file.exe") == 0);
}

TEST_CASE("a version record that claims less than the fixed part reads as none") {
    const test::TempFolder folder;
    std::string bytes = test::FileBytes(test::OldLibraryPath());
    // The record's header: its length, the length of its fixed part (52) and its type, then its UTF-16 key.
    const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0", 30);
    const size_t at = bytes.find(key);
    REQUIRE(at != std::string::npos);
    REQUIRE(bytes.substr(at - 4, 2) == std::string("\x34\0", 2));
    bytes[at - 4] = 20;
    const std::string path = folder / "short.dll";
    test::PutFile(path, bytes);
    upgrade::FileVersionInfo info;
    CHECK(info.Read(path) == 0);
    CHECK(upgrade::ReadFileVersion(path) == std::array<DWORD, 4>{});
}
