#include "tests/support/files.h"
#include "tests/support/test.h"
#include "update_transport/host_file/letter_code.h"
#include "update_transport/hostwright/host_munger.h"
#include "update_transport/hostwright/switch_parser.h"
#include "win32/file.h"

using namespace transport;

namespace {

struct Converter {
    Converter() { REQUIRE(SetCurrentDirectoryA(folder.Path().c_str())); }
    ~Converter() { SetCurrentDirectoryA("C:\\"); }

    const test::TempFolder folder;
};

}  // namespace

TEST_CASE_FIXTURE(Converter, "sections and keys are coded, and other lines kept") {
    const auto m = MungeString;
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t[a]b] ; note\r\n", "[" + m("a]b") + "]\r\n"},
        {"[open=1\r\n", "[]\r\n"},
        {"k = a=b\r\n=\r\n", m("k ") + "=" + m(" a=b") + "\r\n=\r\n"},
        {"; no\x01te\r\n\r\nlast", "; note\r\n\r\nlast\r\n"},
        {"one\rtwo\nthree\n\rfour\r", "one\r\ntwo\r\nthree\r\n\r\nfour\r\n"},
    };
    for (const auto& [clear, coded] : cases) {
        test::PutFile(folder / "TIDEWEL.TXT", clear);
        CHECK(RunHostMunger(""));
        CHECK(test::FileBytes(folder / "TIDEWEL.HST") == coded);
    }
}

TEST_CASE_FIXTURE(Converter, "decoding gives back a large listing, through paths with blanks and dashes") {
    std::string listing = "key=" + std::string(2551, '\xE9') + "\r\n";
    for (int i = 0; listing.size() < 140'000; ++i) listing += win32::Format("[Host%d]\r\nName=\"n %d\"\r\n", i, i);
    test::PutFile(folder / "a -u.txt", listing);
    CHECK(RunHostMunger("/i\"a -u.txt\" -zignored -O coded"));
    CHECK(RunHostMunger("-u-Icoded/o \"b - c\".txt"));
    CHECK((test::FileBytes(folder / "b - c.txt") == listing));
}

TEST_CASE_FIXTURE(Converter, "a failed run leaves the old output and nothing else") {
    test::PutFile(folder / "TIDEWEL.HST", "old");
    CHECK_FALSE(RunHostMunger(""));
    for (const std::string& line : {std::string(4094, 'x'), "k=" + std::string(2557, 'x')}) {
        test::PutFile(folder / "TIDEWEL.TXT", "[a]\r\n" + line);
        CHECK_FALSE(RunHostMunger(""));
    }
    test::PutFile(folder / "TIDEWEL.TXT", std::string(4093, 'x'));
    CHECK_FALSE(RunHostMunger("-omissing\\out"));
    CHECK(test::FileBytes(folder / "TIDEWEL.HST") == "old");
    CHECK(test::ListTree(folder.Path()) == test::Names{"TIDEWEL.HST", "TIDEWEL.TXT"});
    CHECK(RunHostMunger("-"));
}

TEST_CASE("a switch is removed with its argument") {
    const auto without = [](char letter) {
        return CSwitchParser("-a1 /b\"x -c\"-c3", CSwitchParser::Letters::UpperCase).RemoveSwitch(letter);
    };
    CHECK(without('A') == " /b\"x -c\"-c3");
    CHECK(without('B') == "-a1 -c3");
    CHECK(without('C') == "-a1 /b\"x -c\"");
    CHECK(without('a') == "-a1 /b\"x -c\"-c3");
}
