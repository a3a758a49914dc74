#include <windows.h>

#include <winnetwk.h>

#include "tests/support/image.h"
#include "tests/support/registry.h"
#include "tests/update_transport/client.h"
#include "win32/product_keys.h"

using test::Names;
using test::UpdateClient;

TEST_CASE("LANFETCH exports its documented names and no others") {
    CHECK(test::ImageFile(test::DistPath("LANFETCH.DLL")).ExportedNames() ==
          Names{"SescCancelOperation", "SescConnect", "SescDownloadFile", "SescEndSession", "SescGetState",
                "SescWaitForCompletion"});
}

TEST_CASE_FIXTURE(UpdateClient, "a session opens on the default host file, silently and only once") {
    const test::ScopedKey key(HKEY_LOCAL_MACHINE, win32::kSharedUsageKey);
    REQUIRE(key.WriteString("Tidewell1", settings.Path()));
    test::PutCopy(host_file, settings / "TIDEWELL.HST");
    CHECK(state() == 0);
    CHECK(Download("a", 1) == -105);
    REQUIRE(connect(window, "Host0", FALSE, nullptr) == 0);
    CHECK(state() == 7);
    CHECK(wait() == 0);
    CHECK(Messages().empty());
    CHECK(connect(nullptr, "Host9", TRUE, "C:\\missing") == 0);
    CHECK(Messages() == Names{"connect 0 0"});
    CHECK(state() == 7);
    end();
    CHECK(state() == 0);
    CHECK(cancel() == 0);
}

TEST_CASE_FIXTURE(UpdateClient, "a source that cannot be reached is reported twice and leaves no session") {
    const std::pair<std::string, int> cases[] = {{"", -87}, {host_file, -87}, {"\\\\nobody\\here", -88}};
    for (const auto& [access, code] : cases) {
        WriteHostFile(access);
        CHECK(ConnectSynchronous() == code);
        CHECK(state() == 0);
        CHECK(Download("a", 4) == -105);
        CHECK(Messages() ==
              Names{win32::Format("error %d 0", code), win32::Format("connect %d 0", code), "failed -105 4"});
    }
    CHECK(connect(window, nullptr, TRUE, host_file.c_str()) == -87);
}

TEST_CASE_FIXTURE(UpdateClient, "the entry's credentials go to Windows") {
    WriteHostFile("\\\\locked\\sh", "dom\\me", "secret");
    Names seen;
    const auto network = Replace("WNetAddConnection2A", WNetAddConnection2A,
                                 [&](NETRESOURCEA* resource, const char* password, const char* login, DWORD) {
                                     seen = {resource->lpRemoteName, login, password};
                                     return DWORD{NO_ERROR};
                                 });
    CHECK(ConnectSynchronous() == 0);
    CHECK(seen == Names{"\\\\locked\\sh", "dom\\me", "secret"});
}

TEST_CASE_FIXTURE(UpdateClient, "a failed request fails all that follow, and the next session inherits nothing") {
    Offer("a", "");
    Offer("b", "");
    const test::Gate gate;
    const auto held = HoldReads(*this, gate);
    REQUIRE(ConnectAsynchronous() == 0);
    CHECK(Download("a", 1) == 0);
    CHECK(Download("missing", 2) == 0);
    CHECK(Download("b", 3) == 0);
    gate.open.Set();
    CHECK(wait() == -85);
    CHECK(state() == 0);
    CHECK(wait() == -85);
    CHECK(Messages() == Names{"start 1 0", "done 0 1", "failed -85 2", "failed -85 0"});

    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a", 4) == 0);
    CHECK(Download("missing", 5) == -85);
    CHECK(Download("b", 6) == -85);
    CHECK(ConnectSynchronous() == -85);
    CHECK(state() == 9);
    CHECK(Messages() == Names{"start 4 0", "done 0 4", "failed -85 5", "failed -85 6", "connect -85 0", "error -85 0"});
    CHECK(test::ListTree(destination.Path()) == Names{"a"});
}

TEST_CASE_FIXTURE(UpdateClient, "a synchronous session refuses a second request only while the first is under way") {
    Offer("a", "");
    const test::Gate gate;
    const auto held = HoldReads(*this, gate);
    std::vector<int> nested;
    on_message = [&](UINT message) {
        if (message == WM_APP || message == WM_SESC_FILE_DONE) nested.push_back(Download("missing", 2));
        if (message == WM_APP) gate.open.Set();
    };
    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a", 1) == 0);
    CHECK(Messages() == Names{"start 1 0", "failed -106 2", "done 0 1", "failed -85 2"});
    CHECK(nested == std::vector{-106, -85});
}

TEST_CASE_FIXTURE(UpdateClient, "cancelling from the window stops the copy and holds until the next session") {
    Offer("a", "data");
    const test::Gate gate;
    const auto held = HoldReads(*this, gate);
    on_message = [&](UINT message) {
        if (message != WM_APP) return;
        CHECK(state() == 10);
        CHECK(cancel() != 0);
        gate.open.Set();
    };
    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a", 1) == -101);
    CHECK(test::FileBytes(destination / "a") == "");
    CHECK(Download("a", 2) == -101);
    CHECK(wait() == -101);
    CHECK(state() == 10);
    CHECK(Messages() == Names{"start 1 4", "failed -101 1"});
    end();
    REQUIRE(ConnectSynchronous() == 0);
    CHECK(Download("a", 3) == 0);
}

TEST_CASE_FIXTURE(UpdateClient, "a wait leaves the caller's quit message to the caller") {
    PostQuitMessage(3);
    REQUIRE(ConnectSynchronous() == 0);
    MSG message{};
    REQUIRE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    CHECK(message.message == WM_QUIT);
    CHECK(message.wParam == 3);
}

TEST_CASE_FIXTURE(UpdateClient, "without events the session fails until it is ended") {
    {
        const auto none = Replace("CreateEventA", CreateEventA, [](auto...) { return HANDLE{}; });
        CHECK(ConnectSynchronous() == -16);
    }
    CHECK(Messages() == Names{"error -16 0"});
    CHECK(state() == 1);
    CHECK(ConnectSynchronous() != 0);
    end();
    CHECK(ConnectSynchronous() == 0);
}

TEST_CASE_FIXTURE(UpdateClient, "a connect that finds a session begun while it read the entry leaves that one alone") {
    Offer("a", "");
    bool nested = false;
    const auto reads = Replace("GetPrivateProfileStringA", GetPrivateProfileStringA, [&](auto... arguments) {
        if (!std::exchange(nested, true)) {
            end();
            CHECK(ConnectAsynchronous() == 0);
        }
        return GetPrivateProfileStringA(arguments...);
    });
    CHECK(connect(nullptr, "Host0", TRUE, host_file.c_str()) == -102);
    CHECK(state() == 7);
    CHECK(Download("a", 1) == 0);
    CHECK(wait() == 0);
    CHECK(Messages() == Names{"start 1 0", "done 0 1"});
}
