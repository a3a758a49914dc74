#include "logon_provider/signinhook.h"

#include "tests/support/files.h"
#include "tests/support/image.h"
#include "tests/support/programs.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "win32/product_keys.h"
#include "win32/sync.h"

namespace {

using win32::Event;
using win32::EventKind;

struct Signinhook : test::LoadedLibrary {
    Signinhook() : LoadedLibrary(test::DistPath("Signinhook.dll")) {}

    BOOL Notify(const char* handler, const wchar_t* station) const {
        LogonNotification notification{};
        notification.window_station = station;
        return Export<decltype(QrnLogoffEvent)>(handler)(&notification);
    }

    DWORD LogOn(const wchar_t* station, wchar_t** script) const {
        return Export<decltype(NPLogonNotify)>("_NPLogonNotify@32")(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                    const_cast<wchar_t*>(station), nullptr, script);
    }
};

// A pulse leaves an event clear, so events that were set beforehand show it without a waiting thread.
struct ProductEvents {
    ProductEvents() {
        start_shell.Set();
        logoff.Set();
    }

    std::string Pulsed() const {
        return std::string(start_shell.Wait(0) ? "" : "shell") + (logoff.Wait(0) ? "" : "logoff");
    }

    Event start_shell{EventKind::ManualReset, "Quorin AntiVirus Startshell Event"};
    Event logoff{EventKind::ManualReset, "Quorin AntiVirus Logoff Event"};
};

}  // namespace

TEST_CASE("the library exports its documented names and no others") {
    CHECK(test::ImageFile(test::DistPath("Signinhook.dll")).ExportedNames() ==
          test::Names{"NPGetCaps", "NPLogonNotify", "NPPasswordChangeNotify", "QrnLogoffEvent", "QrnStartShellEvent",
                      "_NPGetCaps@4", "_NPLogonNotify@32", "_NPPasswordChangeNotify@28"});
}

TEST_CASE("loading deletes RebootStatus and nothing else") {
    const test::ScopedKey key(HKEY_LOCAL_MACHINE, win32::kProductKey);
    REQUIRE(key.WriteDword("RebootStatus", 1));
    REQUIRE(key.WriteDword("Other", 2));
    const Signinhook library;
    CHECK(key.ValueNames() == test::Names{"Other"});
}

TEST_CASE_FIXTURE(Signinhook, "each notification pulses its own event, for the interactive station only") {
    const struct {
        const wchar_t* station;
        bool interactive;
    } cases[] = {{L"WinSta0", true},   {L"WINSTA0", true}, {L"Service-0x0-3e7$", false},
                 {L"WinSta01", false}, {L"", false},       {nullptr, false}};
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        for (const auto& [handler, event] : {std::pair{"QrnStartShellEvent", "shell"}, {"QrnLogoffEvent", "logoff"}}) {
            const ProductEvents events;
            CHECK((Notify(handler, c.station) != 0) == c.interactive);
            CHECK(events.Pulsed() == (c.interactive ? event : ""));
        }
        const ProductEvents events;
        wchar_t stale[] = L"stale";
        wchar_t* script = stale;
        CHECK(LogOn(c.station, &script) == 0);
        CHECK((script == nullptr));
        CHECK(events.Pulsed() == (c.interactive ? "shell" : ""));
    }
}

TEST_CASE_FIXTURE(Signinhook, "missing events and null arguments are passed over") {
    CHECK(Notify("QrnStartShellEvent", L"WinSta0") == 0);
    CHECK(Notify("QrnLogoffEvent", L"WinSta0") == 0);
    CHECK(LogOn(L"WinSta0", nullptr) == 0);
    CHECK(Export<decltype(QrnStartShellEvent)>("QrnStartShellEvent")(nullptr) == 0);
    CHECK(Export<decltype(QrnLogoffEvent)>("QrnLogoffEvent")(nullptr) == 0);
    CHECK(Export<decltype(NPPasswordChangeNotify)>("NPPasswordChangeNotify")(nullptr, nullptr, nullptr, nullptr,
                                                                             nullptr, nullptr, 0) == 0);
}

TEST_CASE_FIXTURE(Signinhook, "the provider presents itself as a started credential manager") {
    const DWORD answers[] = {0, 0x00050001, 0xFFFF0000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (const char* name : {"NPGetCaps", "_NPGetCaps@4"}) {
        for (DWORD index = 0; index < std::size(answers); ++index) {
            CAPTURE(index);
            CHECK(Export<decltype(NPGetCaps)>(name)(index) == answers[index]);
        }
    }
}
