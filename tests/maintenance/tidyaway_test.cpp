#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/file.h"
#include "win32/folder.h"

namespace {

constexpr char kMakerKey[] = "SOFTWARE\\Veltrano";

// A program that inherits the test's handles and does not run until it is resumed.
struct SuspendedProgram {
    explicit SuspendedProgram(const std::string& path, const std::string& arguments = "") {
        std::string command_line = win32::Quote(path) + ' ' + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        REQUIRE(CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &started));
        process = win32::Handle(started.hProcess);
        thread = win32::Handle(started.hThread);
    }

    void Resume() const { ResumeThread(thread.Get()); }

    DWORD WaitForExit() const {
        REQUIRE(WaitForSingleObject(process.Get(), test::kPatience) == WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.Get(), &code);
        return code;
    }

    win32::Handle process;
    win32::Handle thread;
};

// An uninstalled product in Maker\My App, beside a file that is someone else's.
struct Tidyaway {
    Tidyaway() {
        test::PutCopy(test::DistPath("Tidyaway.exe"), program);
        test::PutFile(folder / "keep.txt");
        REQUIRE(SetEnvironmentVariableA("TMP", temp.Path().c_str()));
    }

    void List(const std::string& list, const std::string& path) const {
        test::PutValue(maker.Get(), "Tidyaway\\" + list, path.c_str(), "");
    }

    void PutListedFile(const std::string& name) const {
        test::PutFile(folder / name);
        List("Files", folder / name);
    }

    void PutListedFolder(const std::string& name) const {
        REQUIRE(win32::CreateFolderChain(folder / name) == ERROR_SUCCESS);
        List("Directories", folder / name);
    }

    void RunCleanUp(const std::string& arguments = "0") const {
        CHECK(test::RunProgram(test::DistPath("Tidyaway.exe"), arguments) == 0);
    }

    test::Names Left() const { return test::ListTree(folder.Path()); }
    test::Names Copies() const { return test::ListTree(temp.Path()); }

    test::TempFolder folder;
    test::TempFolder temp;
    std::string app = folder / "Maker\\My App";
    std::string program = app + "\\Tidyaway.exe";
    test::ScopedKey maker{HKEY_LOCAL_MACHINE, kMakerKey};
};

}  // namespace

TEST_CASE_FIXTURE(Tidyaway, "a temporary copy removes the program, all that is listed, the keys and itself") {
    PutListedFile("Maker\\My App\\scan.dll");
    PutListedFile("Maker\\My App\\Logs\\1.log");
    PutListedFolder("Maker\\My App\\Logs");
    PutListedFolder("Maker\\Shared\\Empty\\");

    const auto launcher = win32::Process::Start(win32::Quote(program), {.folder = app.c_str()});
    REQUIRE(launcher.has_value());
    CHECK(test::WaitForExit(*launcher) == 0);
    REQUIRE(test::WaitUntil([] { return !test::KeyExists(HKEY_LOCAL_MACHINE, kMakerKey); }));
    CHECK(Left() == test::Names{"keep.txt"});
    CHECK(test::WaitUntil([&] { return Copies().empty(); }));
}

TEST_CASE_FIXTURE(Tidyaway, "nothing is deleted until the launcher has ended") {
    PutListedFile("listed.txt");
    const SuspendedProgram launcher(program);
    REQUIRE(SetHandleInformation(launcher.process.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0);
    const SuspendedProgram copy(test::DistPath("Tidyaway.exe"),
                                std::to_string(HandleToULong(launcher.process.Get())) + ' ' + win32::Quote(program));
    copy.Resume();
    CHECK_FALSE(test::WaitUntil([&] { return !test::Exists(folder / "listed.txt"); }, 5000));

    TerminateProcess(launcher.process.Get(), 0);
    CHECK(copy.WaitForExit() == 0);
    CHECK_FALSE(test::Exists(folder / "listed.txt"));
}

TEST_CASE_FIXTURE(Tidyaway, "when the copy cannot be made or started, nothing is removed and no file is left") {
    PutListedFile("listed.txt");
    const SuspendedProgram launcher(program);
    REQUIRE(MoveFileA(program.c_str(), (folder / "moved.exe").c_str()));
    SUBCASE("the program's file is gone") {}
    SUBCASE("its file is no program") { test::PutCopy(test::DistPath("Signinhook.dll"), program); }

    launcher.Resume();
    CHECK(launcher.WaitForExit() == 0);
    CHECK(Copies().empty());
    CHECK(test::Exists(folder / "listed.txt"));
    CHECK(maker.SubkeyNames() == test::Names{"Tidyaway"});
}

TEST_CASE_FIXTURE(Tidyaway, "what cannot be removed stays, and the rest of each list is still handled") {
    // Wine enumerates by name, so these come before the entries that must not be dropped.
    List("Files", folder / std::string(260, 'a'));
    List("Directories", folder / std::string(260, 'a'));
    List("Files", folder / "absent.txt");
    List("Files", folder / "*.*");
    List("Directories", "");
    List("Directories", "C:\\");
    List("Directories", app);
    PutListedFile("busy.txt");
    const auto busy = win32::File::OpenForReading(folder / "busy.txt");
    PutListedFile("last.txt");
    PutListedFolder("last");
    test::PutValue(maker.Get(), "Other Product", "Version", 1);

    RunCleanUp();
    CHECK(Left() == test::Names{"Maker\\", "Maker\\My App\\", "Maker\\My App\\Tidyaway.exe", "busy.txt", "keep.txt"});
    CHECK(maker.SubkeyNames() == test::Names{"Other Product"});
}

TEST_CASE_FIXTURE(Tidyaway, "a link among a folder's ancestors is left alone") {
    const test::TempFolder elsewhere;
    test::PutFolderLink(folder / "link", elsewhere.Path());
    PutListedFolder("link\\App");
    List("Directories", folder / "link\\");
    RunCleanUp("-1");
    CHECK(test::Exists(folder / "link"));
    CHECK(test::Exists(elsewhere.Path()));
    CHECK(test::ListTree(elsewhere.Path()).empty());
}
