// Trellex.exe ended by force at any point: the resume line it stored, or a fresh start where it stored none, still
// finishes the package and leaves nothing behind.
#include <algorithm>
#include <string_view>

#include "installer/state/resume.h"
#include "installer/state/state_store.h"
#include "package_contract/rounds.h"
#include "tests/installer/holding.h"
#include "tests/installer/solution.h"
#include "tests/support/dialogs.h"
#include "tests/support/files.h"
#include "tests/support/test.h"
#include "win32/registry.h"

namespace {

using test::kBoth;
using test::kInstallPackage;
using test::flags::Executable;
using test::flags::ExtractOnly;
using test::flags::InInstallRound;
using test::flags::InSetupRound;
using test::flags::MsiPackage;

constexpr wchar_t kAlphaCode[] = L"{3E1A4B70-1C2D-4E3F-8A4B-5C6D7E8F9A01}";

// The events of one kind of holding entry, made before the run so that the entry finds them.
struct Hold {
    HANDLE began;
    HANDLE released;

    Hold(const char* began_name, const char* released_name)
        : began(CreateEventA(nullptr, FALSE, FALSE, began_name)),
          released(CreateEventA(nullptr, TRUE, FALSE, released_name)) {
        REQUIRE(began);
        REQUIRE(released);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
        Release();
        CloseHandle(began);
        CloseHandle(released);
    }

    bool Began() const { return WaitForSingleObject(began, test::kPatience) == WAIT_OBJECT_0; }
    void Release() const { SetEvent(released); }
};

void Kill(const win32::Process& run) {
    REQUIRE(TerminateProcess(run.Get(), 99));
    REQUIRE(run.Wait(test::kPatience) == 99u);
}

bool HasResumeLine() {
    return win32::ReadRegistryString(HKEY_CURRENT_USER, installer::kRunOnceKey, installer::kResumeEntry).has_value();
}

// What the next logon, or an administrator who starts the package again, does after the kill.
void Finish(test::Solution& solution) {
    if (HasResumeLine()) {
        CHECK(solution.Resume() == 0);
    } else {
        CHECK(solution.Run("/qn") == 0);
    }
    CHECK(test::IsInstalled("Alpha"));
    CHECK(solution.Log().ends_with(": End of package\r\n"));
    solution.CheckCleanedUp();
}

// The payload is written under a name of its own until it is whole.
bool IsExtracting(const test::Solution& solution, const std::string& entry) {
    const test::Names tree = test::ListTree(solution.temp);
    return std::any_of(tree.begin(), tree.end(),
                       [&](const std::string& path) { return path.ends_with("\\" + entry + "\\sp_sfxtp.tmp"); });
}

}  // namespace

TEST_CASE("a run killed while it extracts is finished by a fresh start") {
    test::Solution solution;
    const std::string payload(128 << 20, 'p');
    solution.builder.Add({.name = L"big.dat",
                          .flags = ExtractOnly | InInstallRound | kBoth,
                          .bytes = payload,
                          .source = "",
                          .product_code = L""});
    solution.Add("alpha.msi", kInstallPackage, kAlphaCode);
    const win32::Process run = solution.Start(solution.LogSwitch() + " /qn");

    REQUIRE(test::WaitUntil([&] { return IsExtracting(solution, "big.dat"); }));
    Kill(run);
    CHECK(IsExtracting(solution, "big.dat"));
    CHECK_FALSE(HasResumeLine());
    Finish(solution);
}

TEST_CASE("a run killed during each of its entries is finished by its resume line") {
    const Hold action(test::kActionBegan, test::kActionReleased);
    const Hold program(test::kProgramBegan, test::kProgramReleased);
    const struct {
        std::string_view what;
        std::vector<const Hold*> passed;
        const Hold* killed_in;
    } cases[] = {
        {"a package's custom action", {}, &action},
        {"a program", {&action}, &program},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        ResetEvent(action.released);
        ResetEvent(program.released);
        test::Solution solution;
        solution.Add("holding.msi", kInstallPackage)
            .Add("holder.exe", Executable | InInstallRound | kBoth)
            .Add("alpha.msi", kInstallPackage, kAlphaCode);
        const win32::Process run = solution.Start(solution.LogSwitch() + " /qn");
        for (const Hold* hold : c.passed) {
            REQUIRE(hold->Began());
            hold->Release();
        }
        REQUIRE(c.killed_in->Began());
        Kill(run);
        CHECK(HasResumeLine());
        CHECK_FALSE(test::IsInstalled("Alpha"));
        // The entry that was cut stops with its run; later runs find it free.
        action.Release();
        program.Release();
        Finish(solution);
        REQUIRE(win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Veltrano Test"));
    }
}

TEST_CASE("a run killed between two rounds is finished by its resume line") {
    test::Solution solution;
    // The Setup round's product asks for a reboot, and the question stands with the Install round not yet begun.
    solution.builder.options.UiLevel = installer::kUiFull;
    solution.builder.options.RebootPolicy = installer::kRebootAsSoonAsNeeded;
    solution.builder.options.PromptBeforeReboot = 1;
    solution.Add("rebooting.msi", MsiPackage | InSetupRound | kBoth).Add("alpha.msi", kInstallPackage, kAlphaCode);
    const win32::Process run = solution.Start(solution.LogSwitch());
    const test::Dialog reboot(test::WaitForWindowWith(run.Id(), 1025));
    CHECK(reboot.ItemText(1025) ==
          "The system must be rebooted now. Installation will continue when the system restarts.");
    Kill(run);
    CHECK(installer::ReadStateDword(installer::kRoundValue) == static_cast<uint32_t>(package_contract::Round::Setup));
    CHECK(installer::ReadStateDword(installer::kStepValue) == 1u);
    CHECK(HasResumeLine());
    CHECK(test::IsInstalled("Rebooting"));
    CHECK_FALSE(test::IsInstalled("Alpha"));
    Finish(solution);
}
