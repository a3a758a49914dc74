#include "maintenance/defpull/update_options.h"
#include "tests/maintenance/product.h"
#include "tests/outside/product_com/product_com.h"
#include "tests/outside/recording/recording.h"
#include "win32/sync.h"

namespace {

constexpr char kDownloaded[] = "Manual Tidewell successfully downloaded Virus Definitions.";
constexpr char kFailed[] = "Manual Tidewell failed to download Virus Definitions.";
constexpr char kNothingNew[] = "Manual Tidewell verified there are no new Virus Definitions available.";
constexpr char kPlainUpdate[] = "update(0, , 0)";

std::string LogCall(const std::string& object, const std::string& text, const std::string& version = "8.1.825") {
    return object + " log(0): 16=0x7 20=0x10 24=0x3 32=0x40000000 36=" + text + " 40=" + version;
}

// The calls without the releases between them.
test::Names MainCalls(const outside::Recording& recording) {
    test::Names calls = recording.Calls();
    std::erase_if(calls, [](const std::string& call) { return call.starts_with("release"); });
    return calls;
}

struct Defpull {
    Defpull() {
        test::PutCopy(test::DistPath("Defpull.exe"), program);
        test::PutCopy(test::FixturePath("QRNTW.dll"), folder / "QRNTW.dll");
    }

    void Run(const std::string& arguments = "") const { CHECK(test::RunProgram(program, arguments) == 0); }

    test::TempFolder folder;
    std::string program = folder / "Defpull.exe";
    test::ProductKey product;
    std::optional<test::RegisteredClass> proxy{outside::kClientProxyClass};
    std::optional<test::RegisteredClass> fallback{outside::kFallbackClass};
};

}  // namespace

TEST_CASE_FIXTURE(Defpull, "the command line's items and switch reach the update client") {
    const std::string big(1000, 'a'), rest(21, 'b');
    const struct {
        std::string arguments, received;
    } cases[] = {{"/F Patterns /s", ", 1"},
                 {"/fPatterns/FEngine /x word", "<Patterns><Engine>, 0"},
                 {"/S /f%s%n /", "<%s%n>, 1"},
                 {"//s -s /f", ", 0"},
                 {"/f" + big + " /f" + rest + "c /f" + rest + " /fd /s", '<' + big + "><" + rest + ">, 1"}};
    for (const auto& c : cases) {
        CAPTURE(c.arguments);
        outside::Recording recording;
        recording.Set("QRNTW_RESULT", "3");
        Run(c.arguments);
        CHECK(recording.Calls() == test::Names{"update(0, " + c.received + ")"});
    }
}

TEST_CASE("the command line is read no further than its end, also when that is a slash") {
    // What lies beyond would give a second item and the switch.
    const auto options = maintenance::ParseUpdateOptions(std::string_view("/fA /fBeyond/s").substr(0, 5));
    REQUIRE(options.has_value());
    CHECK(std::string_view(options->items.Data()) == "A");
    CHECK(std::string_view(options->items.Data() + 2).empty());
    CHECK(options->bits == 0);
}

TEST_CASE_FIXTURE(Defpull, "the low half of the result decides the text and the new-definitions signal") {
    const struct {
        const char* result;
        std::optional<DWORD> type;
        const char* logged;
        std::optional<DWORD> signal;
    } cases[] = {{"0", 0, kDownloaded, 1},   {"0x80040007", 0, kDownloaded, 1}, {"0", 1, kDownloaded, {}},
                 {"7", {}, kDownloaded, {}}, {"1", 0, kNothingNew, {}},         {"0x10003", 0, nullptr, {}},
                 {"2", 0, kFailed, {}},      {"0xFFFF", 0, kFailed, {}}};
    for (const auto& c : cases) {
        CAPTURE(&c - cases);
        const test::ScopedKey control(product.Get(), "ProductControl");
        REQUIRE((c.type ? product.WriteDword("Type", *c.type) : product.DeleteValue("Type")));
        outside::Recording recording;
        recording.Set("QRNTW_RESULT", c.result);
        Run();

        test::Names expected{kPlainUpdate};
        if (c.logged) expected.push_back(LogCall("proxy", c.logged));
        CHECK(MainCalls(recording) == expected);
        CHECK(control.ReadDword("NewPatternFile") == c.signal);
    }
}

TEST_CASE_FIXTURE(Defpull, "the result goes to the proxy's log or else the fallback's, and every object is released") {
    const std::string to_proxy = LogCall("proxy", kDownloaded), to_fallback = LogCall("fallback", kDownloaded);
    const test::Names through_fallback = {"release information", "release fallback", to_fallback,
                                          "release fallback log", "release proxy"};
    outside::Recording recording;
    test::Names expected;
    SUBCASE("the proxy logs") { expected = {"release information", to_proxy, "release proxy log", "release proxy"}; }
    SUBCASE("its status calls for the fallback") {
        recording.Set("PROXY_STATUS", "0x20000046");
        expected = through_fallback;
    }
    SUBCASE("it has no log") {
        recording.Set("PROXY_WITHHOLDS", "proxy log");
        expected = through_fallback;
    }
    SUBCASE("it has no information") {
        recording.Set("PROXY_WITHHOLDS", "information");
        expected.assign(through_fallback.begin() + 1, through_fallback.end());
    }
    SUBCASE("the fallback has no log") {
        recording.Set("PROXY_STATUS", "0x20000046");
        recording.Set("PROXY_WITHHOLDS", "fallback log");
        expected = {"release information", "release fallback", "release proxy"};
    }
    SUBCASE("the fallback is missing") {
        recording.Set("PROXY_STATUS", "0x20000046");
        fallback.reset();
        expected = {"release information", "release proxy"};
    }
    SUBCASE("the proxy is missing") { proxy.reset(); }
    Run();
    expected.insert(expected.begin(), kPlainUpdate);
    CHECK(recording.Calls() == expected);
}

TEST_CASE_FIXTURE(Defpull, "the callback works on the client's thread and leaves its COM as it was") {
    outside::Recording recording;
    recording.Set("QRNTW_RESULT", "3");
    test::Names expected;
    SUBCASE("a thread without COM") {
        recording.Set("QRNTW_CALLBACK", "plain");
        expected = {kPlainUpdate, LogCall("proxy", "From the client", "1.0"), "callback gave 0, COM is off"};
    }
    SUBCASE("a thread with COM in another mode") {
        recording.Set("QRNTW_CALLBACK", "multithreaded");
        expected = {kPlainUpdate, "callback gave 0, COM is on"};
    }
    Run();
    CHECK(MainCalls(recording) == expected);
}

TEST_CASE_FIXTURE(Defpull, "a second instance ends without an update while the first one runs") {
    const win32::Event finish(win32::EventKind::ManualReset, "finish the update");
    outside::Recording recording;
    recording.Set("QRNTW_WAIT_FOR", "finish the update");
    const auto first = test::StartProgram(program);
    REQUIRE(test::WaitUntil([&] { return !recording.Calls().empty(); }));
    CHECK(static_cast<bool>(win32::Handle(OpenMutexA(SYNCHRONIZE, FALSE, "Defpull Is Running"))));

    Run("/fSecond");
    finish.Set();
    CHECK(test::WaitForExit(first) == 0);
    CHECK(MainCalls(recording) == test::Names{kPlainUpdate, LogCall("proxy", kDownloaded)});
}

TEST_CASE_FIXTURE(Defpull, "a product installed for Windows 9x is not updated on XP") {
    const outside::Recording recording;
    product.RecordOs(1, 4, 0);
    test::CheckRefusal(program, "Veltrano", "95");
    product.RecordOs(1, 4, 10);
    test::CheckRefusal(program, "Veltrano", "98");
    CHECK(recording.Calls().empty());
}
