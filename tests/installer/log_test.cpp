#include "installer/log/install_log.h"
#include "installer/state/state_store.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/folder.h"
#include "win32/module.h"
#include "win32/path.h"

namespace {

struct FreshState {
    test::ScopedKey key{HKEY_CURRENT_USER, installer::kStateKey};
};

std::string Utf16(const std::string& text) {
    const std::wstring wide = win32::ToWide(text);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

}  // namespace

TEST_CASE("the default log name carries the program's name and the UTC time to the millisecond") {
    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 3;
    time.wDay = 4;
    time.wHour = 5;
    time.wMinute = 6;
    time.wSecond = 7;
    time.wMilliseconds = 123;
    CHECK(installer::DefaultLogName("C:\\Pkg\\Trellex.exe", time) == "Trellex-202603040506070123.log");
}

TEST_CASE("without /l the log goes under TEMP, else TMP, else the Windows folder, named by the start time in UTC") {
    const FreshState state;
    const test::TempFolder temp;
    const test::TempFolder tmp;
    const std::string program = win32::ModulePath();
    const struct {
        const char* temp;
        const char* tmp;
        std::string folder;
    } cases[] = {
        {temp.Path().c_str(), tmp.Path().c_str(), temp.Path()},
        {nullptr, tmp.Path().c_str(), tmp.Path()},
        {nullptr, nullptr, win32::AppendPathPart(win32::WindowsFolder(), "TEMP")},
    };
    char saved_temp[MAX_PATH] = "", saved_tmp[MAX_PATH] = "";
    GetEnvironmentVariableA("TEMP", saved_temp, sizeof saved_temp);
    GetEnvironmentVariableA("TMP", saved_tmp, sizeof saved_tmp);
    for (const auto& c : cases) {
        CAPTURE(c.folder);
        SetEnvironmentVariableA("TEMP", c.temp);
        SetEnvironmentVariableA("TMP", c.tmp);
        installer::DeleteState(installer::kLogValue);
        SYSTEMTIME before{}, after{};
        GetSystemTime(&before);
        installer::InstallLog log(false);
        REQUIRE(log.OpenA(std::nullopt));
        GetSystemTime(&after);
        const std::string path = log.FilePath();
        CHECK(win32::FolderPart(path) == win32::AddBackslash(c.folder));
        const std::string name = win32::FileNamePart(path);
        CHECK(name.size() == installer::DefaultLogName(program, before).size());
        CHECK(name >= installer::DefaultLogName(program, before));
        CHECK(name <= installer::DefaultLogName(program, after));
        CHECK(test::Exists(path));
        DeleteFileA(path.c_str());
    }
    SetEnvironmentVariableA("TEMP", saved_temp);
    SetEnvironmentVariableA("TMP", saved_tmp);
}

TEST_CASE("a fresh log replaces the file, marks UTF-16 with a byte-order mark, and keeps its absolute path") {
    const FreshState state;
    const test::TempFolder folder;
    const std::string path = folder / "deep\\er\\x.log";
    test::PutFile(path, "old");

    installer::InstallLog log(true);
    REQUIRE(log.OpenA(path));
    log.Write("Install done: '%s'", "a.msi");
    const std::string bytes = test::FileBytes(path);
    CHECK(bytes.starts_with("\xFF\xFE"));
    CHECK(bytes.ends_with(Utf16(": Install done: 'a.msi'\r\n")));
    CHECK(bytes.find(Utf16(installer::FormatLogStamp().substr(0, 6))) == 2);
    CHECK(installer::ReadStateString(installer::kLogValue) == path);

    // A relative path is stored as the file it names now, so it still names it after a reboot.
    REQUIRE(SetCurrentDirectoryA(folder.Path().c_str()));
    installer::DeleteState(installer::kLogValue);
    installer::InstallLog relative(false);
    REQUIRE(relative.OpenA(std::string("sub\\y.log")));
    CHECK(relative.FilePath() == folder / "sub\\y.log");
    CHECK(installer::ReadStateString(installer::kLogValue) == folder / "sub\\y.log");
    installer::DeleteState(installer::kLogValue);
    installer::InstallLog bare(false);
    REQUIRE(bare.OpenA(std::string("install.log")));
    CHECK(bare.FilePath() == folder / "install.log");
    SetCurrentDirectoryA("C:\\");
}

TEST_CASE("a resumed run appends to the kept log without a second mark, whatever /l says") {
    const FreshState state;
    const test::TempFolder folder;
    const std::string kept = folder / "kept.log";
    {
        installer::InstallLog first(true);
        REQUIRE(first.OpenA(kept));
        first.Write("before");
    }
    installer::InstallLog resumed(true);
    REQUIRE(resumed.OpenA(folder / "other.log"));
    resumed.Write("after");
    CHECK(resumed.FilePath() == kept);
    CHECK_FALSE(test::Exists(folder / "other.log"));
    const std::string bytes = test::FileBytes(kept);
    CHECK(bytes.rfind("\xFF\xFE", std::string::npos) == 0);
    CHECK(bytes.find(Utf16("before")) < bytes.find(Utf16("after")));
}

TEST_CASE("a log that cannot be made is disabled, and the run goes on without it") {
    const FreshState state;
    const test::TempFolder folder;
    test::PutFile(folder / "Logs", "a file where a folder should be");
    installer::InstallLog log(false);
    CHECK_FALSE(log.OpenA(folder / "Logs\\A\\x.log"));
    CHECK_FALSE(log.Enabled());
    CHECK(log.FilePath().empty());
    CHECK_FALSE(installer::ReadStateString(installer::kLogValue));
    log.Write("dropped");
    CHECK(test::FileBytes(folder / "Logs") == "a file where a folder should be");
}

TEST_CASE("ANSI lines are stamped, and a disabled log writes nothing") {
    const FreshState state;
    const test::TempFolder folder;
    installer::InstallLog log(false);
    REQUIRE(log.OpenA(folder / "a.log"));
    log.Write("Checking Install State of Product Code:%s", "{X}");
    log.SetEnabled(false);
    log.Write("not written");
    const std::string bytes = test::FileBytes(folder / "a.log");
    CHECK(bytes.ends_with(": Checking Install State of Product Code:{X}\r\n"));
    CHECK(bytes.find("not written") == std::string::npos);
    CHECK(installer::FillFormat("%s %s", "a") == "a %s");
    CHECK(installer::FillFormat("x", "a") == "x");
    CHECK(installer::FillFormat("%s", std::string(2000, 'a')).size() == 1023);
}
