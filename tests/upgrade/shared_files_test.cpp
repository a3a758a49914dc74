#include <algorithm>

#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "upgrade/oldsweep_app.h"
#include "upgrade/shared_files.h"

TEST_CASE("a shared count of the maker's that the uninstaller lowered to 0 takes its file and value along") {
    const test::TempFolder folder;
    const std::string maker = folder / "Veltrano";
    const std::string falls = maker + "\\falls.dll", lowered = maker + "\\lowered.dll", raised = maker + "\\raised.dll";
    const std::string in_use = maker + "\\in use.dll", removed = maker + "\\removed.dll";
    const std::string other_case = folder / "veltrano\\case.dll", zero = maker + "\\zero.dll", text = maker + "\\t.dll";
    for (const std::string& file : {falls, lowered, raised, in_use, removed, other_case, zero, text}) {
        test::PutFile(file);
    }
    const test::ScopedKey shared(HKEY_LOCAL_MACHINE, upgrade::kSharedDllsKey);
    // Too long for the scan's buffers, and first in the key's order of names: the scan goes on past it.
    REQUIRE(shared.WriteDword(("C:\\" + std::string(600, 'a') + "\\Veltrano\\long.dll").c_str(), 1));
    const std::pair<std::string, DWORD> counts[] = {{falls, 1},   {lowered, 2},    {raised, 1}, {in_use, 1},
                                                    {removed, 3}, {other_case, 1}, {zero, 0}};
    for (const auto& [file, count] : counts) REQUIRE(shared.WriteDword(file.c_str(), count));
    REQUIRE(shared.WriteString(text.c_str(), "1"));

    const test::LogFolder logs(true);
    upgrade::COldsweepApp app(GetModuleHandleA(nullptr));
    app.InitInstance();
    CHECK(upgrade::ExamineSharedFiles(app) == 1);
    CHECK(app.shared_snapshot.size() == 5);

    // What the uninstaller does.
    const std::pair<std::string, DWORD> after[] = {{falls, 0}, {lowered, 1}, {raised, 2}, {in_use, 0}, {other_case, 0}};
    for (const auto& [file, count] : after) REQUIRE(shared.WriteDword(file.c_str(), count));
    REQUIRE(shared.DeleteValue(removed.c_str()));
    {
        const test::LockedFile lock(in_use);
        CHECK(upgrade::ResolveSharedFiles(app) == 1);
    }
    app.ExitInstance();

    CHECK_FALSE(test::Exists(falls));
    CHECK_FALSE(shared.ReadDword(falls.c_str()).has_value());
    CHECK(test::Exists(in_use));
    CHECK(shared.ReadDword(in_use.c_str()) == DWORD{0});
    for (const std::string& file : {lowered, raised, removed, other_case, zero, text}) CHECK(test::Exists(file));
    CHECK(shared.ReadDword(other_case.c_str()) == DWORD{0});

    const test::Names lines = test::LinesFrom(logs.Lines(), "ResolveSharedFiles()");
    CHECK(lines == test::Names{"ResolveSharedFiles()", falls + ", 1->0(Yes->Yes)",
                               falls + " deleted, registry value nulled", in_use + ", 1->0(Yes->Yes)",
                               "Unable to delete " + in_use, lowered + ", 2->1(Yes->Yes)", raised + ", 1->2(Yes->Yes)",
                               removed + ", 3 -> Null(Yes->Yes)", "ResolveSharedFiles() returned 1",
                               "Oldsweep ExitInstance - logging session stopped."});
}
