#include <string_view>

#include "installer/flow/decisions.h"
#include "installer/flow/switches.h"
#include "tests/support/test.h"

namespace {

using installer::EntryOutcome;
using installer::PackageOptions;
using installer::RunFlags;
using installer::WalkStep;

PackageOptions Options() { return PackageOptions{}; }

}  // namespace

TEST_CASE("a complete walk moves to the next round, and the Interaction round runs only when it is on") {
    const struct {
        uint32_t round;
        bool interaction;
        uint32_t next;
    } cases[] = {{0, true, 1}, {0, false, 2}, {1, true, 2}, {2, true, 4}, {3, false, 4}};
    for (const auto& c : cases) {
        CAPTURE(c.round);
        CHECK(installer::NextRoundAfterWalk(c.round, c.interaction) == c.next);
    }
}

TEST_CASE("a failed walk rolls back only from the Install round, when chosen, and never under /x or /f") {
    const struct {
        uint32_t round;
        bool chosen;
        bool uninstall;
        bool repair;
        bool reboot_first;
        uint32_t next;
        bool reboot_pending;
    } cases[] = {
        {2, true, false, false, false, 3, false}, {2, true, false, false, true, 3, true},
        {2, false, false, false, true, 4, false}, {2, true, true, false, false, 4, false},
        {2, true, false, true, false, 4, false},  {0, true, false, false, false, 4, false},
        {1, true, false, false, false, 4, false}, {3, true, false, false, true, 4, false},
    };
    for (const auto& c : cases) {
        CAPTURE(c.round);
        CAPTURE(c.chosen);
        CAPTURE(c.uninstall);
        CAPTURE(c.repair);
        PackageOptions options = Options();
        options.Uninstall = c.uninstall;
        options.Repair = c.repair;
        options.RebootBeforeRollback = c.reboot_first;
        RunFlags flags;
        flags.RollbackChosen = c.chosen;
        CHECK(installer::NextRoundAfterFailure(c.round, flags, options) == c.next);
        CHECK(flags.RebootPending == c.reboot_pending);
    }
}

TEST_CASE("each outcome steers the walk and sets its flag") {
    const struct {
        EntryOutcome outcome;
        bool last;
        uint32_t policy;
        WalkStep step;
        bool completed;
        bool reboot_pending;
        bool started_reboot;
    } cases[] = {
        {EntryOutcome::Success, false, 0, WalkStep::Next, true, false, false},
        {EntryOutcome::Failed, false, 0, WalkStep::HandleFailure, false, false, false},
        {EntryOutcome::Cancelled, false, 0, WalkStep::HandleFailure, false, false, false},
        {EntryOutcome::RebootInitiated, false, 0, WalkStep::Stop, false, false, true},
        {EntryOutcome::RebootRequired, false, 1, WalkStep::Stop, false, true, false},
        {EntryOutcome::RebootRequired, true, 1, WalkStep::Next, true, true, false},
        {EntryOutcome::RebootRequired, false, 0, WalkStep::Next, true, true, false},
        {EntryOutcome::RebootRequired, false, 2, WalkStep::Next, true, true, false},
        {EntryOutcome::RebootNow, true, 0, WalkStep::Stop, false, true, false},
    };
    for (const auto& c : cases) {
        CAPTURE(static_cast<int>(c.outcome));
        CAPTURE(c.last);
        CAPTURE(c.policy);
        PackageOptions options = Options();
        options.RebootPolicy = c.policy;
        RunFlags flags;
        flags.EntryFailed = flags.EntryCancelled = true;
        bool completed = false;
        CHECK(installer::ApplyOutcome(c.outcome, c.last, options, flags, completed) == c.step);
        CHECK(completed == c.completed);
        CHECK(flags.RebootPending == c.reboot_pending);
        CHECK(flags.ProductStartedReboot == c.started_reboot);
        CHECK(flags.EntryFailed == (c.outcome == EntryOutcome::Failed));
        CHECK(flags.EntryCancelled == (c.outcome == EntryOutcome::Cancelled));
    }
}

TEST_CASE("a failure is answered by the round, the failure dialog's choice and the UI level") {
    const struct {
        uint32_t round;
        bool cancelled;
        int choice;
        uint32_t ui_level;
        bool rollback_allowed;
        bool report;
        bool go_on;
        bool rollback;
    } cases[] = {
        {0, false, IDOK, 2, true, true, false, false},      {1, true, IDOK, 2, true, false, false, false},
        {3, false, IDOK, 2, true, true, false, false},      {2, false, IDOK, 2, true, false, false, false},
        {2, false, IDCANCEL, 2, false, false, false, true}, {2, false, 0, 2, true, false, true, false},
        {2, false, 0, 1, true, false, false, true},         {2, true, 0, 0, true, false, false, true},
        {2, false, 0, 1, false, false, true, false},
    };
    for (const auto& c : cases) {
        CAPTURE(c.round);
        CAPTURE(c.choice);
        CAPTURE(c.ui_level);
        PackageOptions options = Options();
        options.UiLevel = c.ui_level;
        options.RollbackAllowed = c.rollback_allowed;
        RunFlags flags;
        const auto reaction = installer::ReactToFailure(c.round, c.cancelled, c.choice, options, flags);
        CHECK(reaction.report_error == c.report);
        CHECK(reaction.go_on == c.go_on);
        CHECK(flags.RollbackChosen == c.rollback);
    }
    PackageOptions options = Options();
    options.ProductCount = 1;
    CHECK_FALSE(installer::AsksAfterFailure(options));
    options.ProductCount = 2;
    CHECK(installer::AsksAfterFailure(options));
}

TEST_CASE("rollback removes only the products that installed in the Install round") {
    using package_contract::MakeResultRecord;
    const struct {
        std::vector<package_contract::ResultRecord> records;
        bool removed;
    } cases[] = {
        {{MakeResultRecord(2, "a.msi", 0, true)}, true},
        {{MakeResultRecord(2, "A.MSI", 3010, true)}, true},
        {{MakeResultRecord(2, "a.msi", 1641, true)}, true},
        {{MakeResultRecord(2, "a.msi", 1603, true)}, false},
        {{MakeResultRecord(1, "a.msi", 0, true)}, false},
        {{MakeResultRecord(2, "b.msi", 0, true)}, false},
        {{MakeResultRecord(2, "a.msi", 1602, true), MakeResultRecord(2, "a.msi", 0, true)}, false},
        {{MakeResultRecord(1, "a.msi", 1602, true), MakeResultRecord(2, "a.msi", 0, true)}, true},
        {{}, false},
    };
    for (const auto& c : cases) {
        CAPTURE(c.records.size());
        CAPTURE(c.records.empty() ? 0 : c.records[0].result);
        CHECK(installer::RollsBack(c.records, "a.msi") == c.removed);
    }
}

TEST_CASE("the end of the run reboots by the policy, the engine's wish and the prompt settings") {
    const struct {
        std::string_view what;
        bool completed;
        uint32_t policy;
        bool at_end;
        bool only_if_needed;
        bool pending;
        bool engine_asked;
        bool product_handles;
        bool started;
        uint32_t prompt;
        bool force_closed;
        bool reboot;
        bool ask;
        bool force;
    } cases[] = {
        {"policy 0 drops a pending reboot of a complete walk", true, 0, false, false, true, false, false, false, 0,
         false, false, false, false},
        {"policy 0 keeps one of a stopped walk", false, 0, false, false, true, false, false, false, 1, true, true,
         false, false},
        {"policy 1 reboots at the end when asked to", true, 1, true, false, false, false, false, false, 0, true, true,
         false, true},
        {"policy 1 without it does not", true, 1, false, false, false, false, false, false, 0, false, false, false,
         false},
        {"policy 2 reboots unless only if needed", true, 2, false, false, false, false, false, false, 1, false, true,
         true, false},
        {"policy 2 only if needed and none pending", true, 2, false, true, false, false, false, false, 1, false, false,
         false, false},
        {"the engine asks under policy 0", true, 0, false, false, false, true, false, false, 1, false, true, false,
         false},
        {"not when a product handles its reboot", true, 0, false, false, false, true, true, false, 1, false, false,
         false, false},
        {"a reboot the product started is not decided again", false, 2, false, false, true, true, false, true, 1, false,
         true, false, false},
    };
    for (const auto& c : cases) {
        CAPTURE(c.what);
        PackageOptions options = Options();
        options.RebootPolicy = c.policy;
        options.RebootAtEnd = c.at_end;
        options.RebootOnlyIfNeeded = c.only_if_needed;
        options.PromptBeforeReboot = c.prompt;
        options.ForceAppsClosed = c.force_closed;
        RunFlags flags;
        flags.RebootPending = c.pending;
        flags.EngineAskedReboot = c.engine_asked;
        flags.ProductHandlesReboot = c.product_handles;
        flags.ProductStartedReboot = c.started;
        const auto plan = installer::DecideReboot(c.completed, options, flags);
        CHECK(flags.RebootPending == c.reboot);
        CHECK(plan.ask == c.ask);
        CHECK(plan.force == c.force);
    }
}

TEST_CASE("switches set the options in their order, and an unknown one or a bad log mode stops the run") {
    using installer::SwitchVerdict;
    const struct {
        std::vector<installer::Switch> switches;
        SwitchVerdict verdict;
        uint32_t ui_level;
        uint32_t log_mode;
    } cases[] = {
        {{{L"qb", L""}, {L"QN", L""}}, SwitchVerdict::Run, 0, 0},
        {{{L"qf", L""}, {L"v", L"2x"}}, SwitchVerdict::Run, 2, 2},
        {{{L"l", L"C:\\a.log"}}, SwitchVerdict::Run, 1, 1},
        {{{L"l", L"C:\\a.log"}, {L"v", L"0"}}, SwitchVerdict::Run, 1, 1},
        {{{L"v", L""}}, SwitchVerdict::Bad, 1, 0},
        {{{L"v", L"3"}}, SwitchVerdict::Bad, 1, 0},
        {{{L"qn", L""}, {L"?", L""}, {L"bogus", L""}}, SwitchVerdict::Help, 0, 0},
        {{{L"bogus", L""}, {L"?", L""}}, SwitchVerdict::Bad, 1, 0},
    };
    for (const auto& c : cases) {
        CAPTURE(c.switches.size());
        CAPTURE(win32::ToAnsi(c.switches[0].name));
        PackageOptions options = Options();
        options.UiLevel = 1;
        std::optional<std::wstring> log_path;
        CHECK(installer::ApplySwitches(c.switches, options, log_path) == c.verdict);
        CHECK(options.UiLevel == c.ui_level);
        if (c.verdict == SwitchVerdict::Run) CHECK(options.LogMode == c.log_mode);
    }

    PackageOptions options = Options();
    options.InteractionRound = 1;
    std::optional<std::wstring> log_path;
    REQUIRE(
        installer::ApplySwitches({{L"x", L""}, {L"f", L""}, {L"z", L""}, {L"nosp", L""}, {L"l", L"a"}, {L"L", L"b"}},
                                 options, log_path) == SwitchVerdict::Run);
    CHECK(options.Uninstall);
    CHECK(options.Repair);
    CHECK(options.Resumed);
    CHECK_FALSE(options.InteractionRound);
    CHECK(log_path == L"b");
}
