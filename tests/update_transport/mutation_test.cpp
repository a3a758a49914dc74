#include "tests/support/files.h"
#include "tests/support/mutations.h"
#include "tests/support/test.h"
#include "update_transport/hostwright/host_munger.h"
#include "update_transport/lanfetch/host.h"
#include "win32/file.h"
#include "win32/process.h"

namespace {

constexpr char kListing[] =
    "[RozoveHost]\r\nversion=1.0\r\nHosts=2\r\n; note\r\n[Host0]\r\nType=LAN\r\nAccess=\"\\\\srv\\sh\"\r\n"
    "[Host1]\r\nName=\"Web\"\r\nCountry=49\r\nType=HTTP\r\nAccess=\"server/dir\"\r\nAccess2=\"http://server/dir\"\r\n"
    "Login=me\r\nPassword=secret\r\n";

struct Files {
    Files() {
        test::PutFile(input, kListing);
        REQUIRE(Convert(""));
        coded = test::FileBytes(output);
    }

    bool Convert(const char* mode) const { return transport::RunHostMunger(mode + switches); }

    void PutInput(const std::string& bytes) const { REQUIRE(win32::File::Create(input).value().Write(bytes)); }

    void FeedConverter(const char* mode, const std::string& good) const {
        std::string last_output = coded;
        test::FeedMutations(good, [&](const std::string& damaged) {
            PutInput(damaged);
            const bool converted = Convert(mode);
            const std::string now = test::FileBytes(output);
            CHECK((converted ? now.empty() || now.ends_with("\r\n") : now == last_output));
            last_output = now;
        });
        CHECK(test::ListTree(folder.Path()) == test::Names{"in", "out"});
    }

    const test::TempFolder folder;
    const std::string input = folder / "in";
    const std::string output = folder / "out";
    const std::string switches = " -i" + win32::Quote(input) + " -o" + win32::Quote(output);
    std::string coded;
};

}  // namespace

TEST_CASE_FIXTURE(Files, "a damaged host file gives an entry of bounded texts") {
    REQUIRE(transport::CHost(output, "Host1").password == "secret");
    test::FeedMutations(coded, [&](const std::string& damaged) {
        PutInput(damaged);
        const transport::CHost host(input, "Host1");
        CHECK(host.access.size() <= 319 + std::size("ftp://") - 1);
        for (const std::string& text : {host.type, host.login, host.password}) CHECK(text.size() <= 319);
        CHECK((host.access + host.login + host.password).find('\0') == std::string::npos);
    });
    CHECK(test::ListTree(folder.Path()) == test::Names{"in", "out"});
}

TEST_CASE_FIXTURE(Files, "a damaged listing is coded in whole lines or not at all") { FeedConverter("", kListing); }

TEST_CASE_FIXTURE(Files, "a damaged host file is decoded in whole lines or not at all") { FeedConverter("-u", coded); }
