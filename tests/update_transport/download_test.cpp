#include <atomic>

#include "tests/update_transport/client.h"
#include "win32/file.h"

using test::Names;
using test::Pattern;
using test::UpdateClient;

TEST_CASE_FIXTURE(UpdateClient, "a synchronous download copies the file and reports each block") {
    Offer("a.bin", Pattern(5000));
    Offer("sub\\em..pty", "");
    test::PutFile(destination / "a.bin", Pattern(9000));
    test::PutFile(destination / "sub\\em..pty", "old");
    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a.bin", 11) == 0);
    CHECK(Download("\\sub/./em..pty", 12) == 0);
    CHECK(state() == 7);
    CHECK((test::FileBytes(destination / "a.bin") == Pattern(5000)));
    CHECK(test::FileBytes(destination / "sub\\em..pty") == "");
    CHECK(Messages() == Names{"start 11 5000", "progress 11 2048", "progress 11 4096", "progress 11 5000", "done 0 11",
                              "start 12 0", "done 0 12"});
}

TEST_CASE_FIXTURE(UpdateClient, "without a destination folder the file goes to the current one") {
    Offer("a.bin", "new");
    REQUIRE(SetCurrentDirectoryA(destination.Path().c_str()));
    REQUIRE(connect(nullptr, "Host0", TRUE, host_file.c_str()) == 0);
    CHECK(download("a.bin", 1, nullptr) == 0);
    SetCurrentDirectoryA("C:\\");
    CHECK(test::FileBytes(destination / "a.bin") == "new");
}

TEST_CASE_FIXTURE(UpdateClient, "waiting for completion covers every request, also those that the window adds") {
    for (int i = 0; i < 40; ++i) Offer(std::to_string(i), std::to_string(i));
    REQUIRE(ConnectAsynchronous() == 0);
    for (int i = 0; i < 30; ++i) {
        CHECK(Download(std::to_string(i), i) == 0);
        if (i % 3 != 2) continue;
        CHECK(wait() == 0);
        CHECK(state() == 7);
        CHECK(test::FileBytes(destination / std::to_string(i)) == std::to_string(i));
    }
    CHECK(Messages().size() == 90);

    const test::Gate gate;
    const auto held = HoldReads(*this, gate);
    int next = 30;
    on_message = [&](UINT message) {
        if (message == WM_APP) gate.open.Set();
        if (message == WM_SESC_FILE_DONE && ++next < 40) Download(std::to_string(next), next);
    };
    CHECK(Download("30", 30) == 0);
    CHECK(wait() == 0);
    CHECK(test::ListTree(destination.Path()).size() == 40);
}

TEST_CASE_FIXTURE(UpdateClient, "a request that cannot begin gets its code and touches nothing") {
    const std::string long_name(240, 'n');
    const std::string deep = settings / "a folder with a long name";
    for (const std::string& name : Names{"a", "busy", "only\\here", long_name, "..\\outside"}) Offer(name, "new");
    test::PutFile(deep + "\\file");
    const auto busy = win32::File::Create("\\\\srv\\sh\\busy");
    REQUIRE(SetCurrentDirectoryA(destination.Path().c_str()));
    const std::string& into = destination.Path();
    const struct {
        std::string name, folder;
        int code;
    } cases[] = {{"missing", into, -85},
                 {"", into, -85},
                 {"..\\outside", deep, -85},
                 {"only/../a", into, -85},
                 {"only\\.. \\a", into, -85},
                 {"a:stream", into, -85},
                 {"nul", into, -85},
                 {"\\a", "", -85},
                 {"/a", "", -85},
                 {std::string(251, 'x'), into, -19},
                 {std::string(250, 'x'), into, -85},
                 {"a", destination / "missing", -108},
                 {"a", host_file, -108},
                 {long_name, deep, -18},
                 {"busy", into, -79},
                 {"only\\here", into, -17}};
    for (const auto& c : cases) {
        CAPTURE(c.name);
        REQUIRE(ConnectSynchronous() == 0);
        CHECK(download(c.name.c_str(), 5, c.folder.c_str()) == c.code);
        CHECK(Messages() == Names{win32::Format("failed %d 5", c.code)});
        end();
    }
    SetCurrentDirectoryA("C:\\");
    CHECK(test::ListTree(into).empty());
    CHECK_FALSE(test::Exists(settings / "outside"));
    CHECK_FALSE(test::Exists("C:\\a"));
}

TEST_CASE_FIXTURE(UpdateClient, "trouble with a disk fails the request, and what was copied stays") {
    Offer("a", Pattern(5000));
    const auto fails_with = [&](int code, size_t copied) {
        REQUIRE(ConnectSynchronous() == 0);
        CHECK(Download("a", 1) == code);
        CHECK(Messages().back() == win32::Format("failed %d 1", code));
        CHECK((test::FileBytes(destination / "a") == Pattern(copied)));
        end();
    };
    {
        const auto full = Replace("WriteFile", WriteFile, [](auto file, auto data, DWORD size, auto... rest) {
            return WriteFile(file, data, size < 2048 ? 4 : size, rest...);
        });
        fails_with(-83, 4100);
    }
    {
        int reads = 0;
        const auto lost = Replace("ReadFile", ReadFile, [&](auto... all) { return ++reads == 1 && ReadFile(all...); });
        fails_with(-81, 2048);
    }
    // One cluster is there to replace, three are needed, and four more on this drive.
    DWORD free_clusters = 5;
    const auto space =
        Replace("GetDiskFreeSpaceA", GetDiskFreeSpaceA, [&](auto, DWORD* sectors, DWORD* bytes, DWORD* free, DWORD*) {
            *sectors = 4;
            *bytes = 512;
            *free = free_clusters;
            return free_clusters != 0;
        });
    fails_with(-94, 2048);
    free_clusters = 0;
    fails_with(-93, 2048);
    free_clusters = 6;
    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a", 1) == 0);
}

TEST_CASE_FIXTURE(UpdateClient, "a full message queue costs only progress messages") {
    Offer("a", Pattern(9000));
    // Wine's queue has no limit.
    std::atomic<int> room = 2;
    const auto queue = Replace("PostMessageA", PostMessageA, [&](auto... all) {
        if (room == 0) return FALSE;
        --room;
        return PostMessageA(all...);
    });
    REQUIRE(ConnectAsynchronous() == 0);
    CHECK(Download("a", 1) == 0);
    CHECK(Download("a", 2) == 0);
    REQUIRE(test::WaitUntil([&] { return state() == 7; }));
    CHECK(Messages() == Names{"start 1 9000", "progress 1 2048"});
    room = 3;
    Names late;
    REQUIRE(test::WaitUntil([&] {
        for (const std::string& message : Messages()) late.push_back(message);
        return late.size() >= 3;
    }));
    CHECK(late == Names{"done 0 1", "start 2 9000", "done 0 2"});

    // Not even the end of the session loses one.
    CHECK(Download("missing", 3) == 0);
    REQUIRE(test::WaitUntil([&] { return state() == 9; }));
    end();
    late = Messages();
    REQUIRE(late.size() == 1);
    CHECK((late[0] == "failed -85 3" || late[0] == "failed -101 3"));
}
