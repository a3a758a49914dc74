#include "installer/command_line/command_line_parser.h"
#include "tests/support/test.h"

namespace {

using installer::CommandLineParser;
using installer::CommandSwitch;

struct Switch {
    wchar_t prefix;
    std::wstring name;
    std::wstring value;

    bool operator==(const Switch&) const = default;
};

std::vector<Switch> Switches(CommandLineParser& parser) {
    std::vector<Switch> found;
    for (const CommandSwitch* s = parser.NextSwitch(true); s; s = parser.NextSwitch(false)) {
        found.push_back({s->Prefix(), s->Name(), s->Value()});
    }
    return found;
}

std::vector<std::wstring> Arguments(CommandLineParser& parser) {
    std::vector<std::wstring> found;
    for (auto argument = parser.NextArgument(true); argument; argument = parser.NextArgument(false)) {
        found.push_back(*argument);
    }
    return found;
}

}  // namespace

namespace doctest {
template <>
struct StringMaker<Switch> {
    static String convert(const Switch& s) {
        return (win32::ToAnsi(std::wstring(1, s.prefix) + s.name + L"=" + s.value)).c_str();
    }
};
}  // namespace doctest

TEST_CASE("a command line splits into the program, its arguments and its switches") {
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> arguments;  // after the program path
        std::vector<Switch> switches;
    } cases[] = {
        {L"\"C:\\Program Files\\Trellex.exe\" /qb /l:C:\\x.log /v:2",
         {},
         {{L'/', L"qb", L""}, {L'/', L"l", L"C:\\x.log"}, {L'/', L"v", L"2"}}},
        {L"p /l:\"C:\\My Logs\\x.log\"", {L"Logs\\x.log\""}, {{L'/', L"l", L"\"C:\\My"}}},
        {L"p \"/l:C:\\My Logs\\x.log\"", {}, {{L'/', L"l", L"C:\\My Logs\\x.log"}}},
        {L"p \"\" a\t\"b\"c", {L"a", L"b", L"c"}, {}},
        {L"p -x:1:2 +y /", {}, {{L'-', L"x", L"1:2"}, {L'+', L"y", L""}, {L'/', L"", L""}}},
    };
    for (const auto& c : cases) {
        CAPTURE(win32::ToAnsi(c.line));
        CommandLineParser parser;
        CHECK(parser.Parse(c.line));
        CHECK(parser.ErrorCode() == installer::kNoError);
        CHECK(parser.FirstArgument().has_value());
        CHECK(parser.ArgumentCount() == static_cast<int>(c.arguments.size()));
        CHECK(Arguments(parser) == c.arguments);
        CHECK(Switches(parser) == c.switches);
    }
}

TEST_CASE("an unclosed quote is an error, and what came before it stays") {
    CommandLineParser parser;
    CHECK_FALSE(parser.Parse(L"p /qb \"/l:x y"));
    CHECK(parser.ErrorCode() == installer::kUnclosedQuote);
    CHECK(parser.ErrorText() == L"/l:x y");
    CHECK(Switches(parser) == std::vector<Switch>{{L'/', L"qb", L""}});
    CHECK(parser.Text() == L"p /qb \"/l:x y");
}

TEST_CASE("a second parse replaces the first") {
    CommandLineParser parser;
    CHECK(parser.Text().empty());
    CHECK_FALSE(parser.FirstArgument().has_value());
    CHECK(parser.ArgumentCount() == -1);
    CHECK_FALSE(parser.Parse(L"first /x \"open"));
    CHECK(parser.Parse(L"second /qn more"));
    CHECK(parser.ErrorCode() == installer::kNoError);
    CHECK(parser.FirstArgument() == L"second");
    CHECK(Arguments(parser) == std::vector<std::wstring>{L"more"});
    CHECK(Switches(parser) == std::vector<Switch>{{L'/', L"qn", L""}});
}

TEST_CASE("switches are found ignoring case, and validation names the first problem") {
    CommandLineParser parser;
    REQUIRE(parser.Parse(L"p /qb /Other extra"));
    const CommandSwitch* found = parser.FindSwitch(L"QB");
    REQUIRE(found != nullptr);
    CHECK(found->Name() == L"qb");
    CHECK(parser.FindSwitch(L"q") == nullptr);

    CHECK(parser.Validate(0, 5));  // no definitions: every switch is accepted
    CHECK_FALSE(parser.Validate(0, 0));
    CHECK(parser.ErrorCode() == installer::kTooManyArguments);
    CHECK_FALSE(parser.Validate(2, 5));
    CHECK(parser.ErrorCode() == installer::kTooFewArguments);
    parser.AddSwitch(L"QB", 1);
    CHECK_FALSE(parser.Validate(0, 5));
    CHECK(parser.ErrorCode() == installer::kUnknownSwitch);
    CHECK(parser.ErrorText() == L"Other");
    parser.AddSwitch(L"other", 2);
    CHECK(parser.Validate(1, 1));

    CommandLineParser empty;
    REQUIRE(empty.Parse(L""));
    CHECK_FALSE(empty.Validate(0, 5));  // no argument at all counts as the largest number
}

TEST_CASE("the program's own command line is parsed") {
    CommandLineParser& parser = installer::ParsedCommandLine();
    CHECK(parser.Text() == GetCommandLineW());
    CHECK(parser.FirstArgument().has_value());
}
