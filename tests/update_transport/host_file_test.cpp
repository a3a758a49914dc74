#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/test.h"
#include "update_transport/host_file/cipher.h"
#include "update_transport/host_file/letter_code.h"
#include "update_transport/hostwright/host_munger.h"
#include "update_transport/lanfetch/host.h"
#include "update_transport/lanfetch/munged_ini.h"
#include "win32/process.h"
#include "win32/product_keys.h"

using namespace transport;

namespace {

struct HostFile {
    void Write(const std::string& listing) const {
        test::PutFile(folder / "clear.txt", listing);
        REQUIRE(RunHostMunger("-i" + win32::Quote(folder / "clear.txt") + " -o" + win32::Quote(path)));
    }

    const test::TempFolder folder;
    const std::string path = folder / "coded.hst";
};

}  // namespace

TEST_CASE("the letter code gives the published samples") {
    const std::pair<std::string, std::string> samples[] = {
        {"", ""},
        {"A", "2C"},
        {"LAN", "RNQGL"},
        {"Host0", "RHJJMFHX"},
        {"RozoveHost", "KRJJGUUY1ACMSLUG"},
        // The values 0 to 31 in a row, which spells out the table.
        {{"\x00\x44\x32\x14\xC7\x42\x54\xB6\x35\xCF\x84\x65\x3A\x56\xD7\xC6\x75\xBE\x77\xDF", 20},
         "QH7ZC0MV2RKE1W9BXN4TGAYJ6PDULFSO"},
    };
    for (const auto& [clear, coded] : samples) {
        CHECK(MungeString(clear) == coded);
        CHECK(UnmungeString(coded) == clear);
    }
}

TEST_CASE("any bytes survive the letter code, free of profile syntax") {
    std::string bytes;
    for (size_t size = 1; size <= 319; ++size) {
        bytes.insert(0, 1, static_cast<char>(size * 37));
        const std::string coded = MungeString(bytes);
        CHECK(coded.size() == (size * 8 + 4) / 5);
        CHECK(coded.find_first_of("[]=;\"' ") == std::string::npos);
        CHECK(UnmungeString(coded) == bytes);
    }
}

TEST_CASE("the string cipher applies its key, also to a byte equal to it") {
    const CCipherString cipher(' ');
    CHECK(cipher.Encode("a B") == MungeString({"A\0b", 3}));
    CHECK(cipher.Decode(cipher.Encode("a B")) == "a B");
}

TEST_CASE_FIXTURE(HostFile, "values are found by their exact clear names, less one quote at each end") {
    Write("[Host0]\r\nboth=\"a b\"\r\nfirst=\"a\r\ntwice=\"\"a\"\"\r\nlone=\"\r\nlong=" + std::string(400, 'x'));
    const CMungedIni file(path);
    CHECK(file.ReadString("Host0", "both") == "a b");
    CHECK(file.ReadString("Host0", "first") == "a");
    CHECK(file.ReadString("Host0", "twice") == "\"a\"");
    CHECK(file.ReadString("Host0", "lone") == "");
    CHECK(file.ReadString("Host0", "long") == std::string(319, 'x'));
    CHECK(file.ReadString("Host0", "absent") == "");
    CHECK(file.ReadString("host0", "both") == "");
    CHECK(file.ReadString(std::string(5000, 'H'), "both") == "");
}

TEST_CASE_FIXTURE(HostFile, "an entry's access path depends on its type") {
    const struct {
        const char* keys;
        const char* access;
    } cases[] = {{"Type=LAN\nAccess=\\\\a\\b\nAccess2=other", "\\\\a\\b"},
                 {"Type=ftp\nAccess=a\nAccess2=HTTP://b", "HTTP://b"},
                 {"Type=FTP\nAccess=a\nAccess2=b", "ftp://b"},
                 {"Type=HTTP\nAccess=a\nAccess2=", "ftp://a"}};
    for (const auto& c : cases) {
        Write(std::string("[Host3]\nLogin=me\nPassword=secret\nCountry=49x\n") + c.keys);
        const CHost host(path, "Host3");
        CHECK(test::Names{host.access, host.login, host.password} == test::Names{c.access, "me", "secret"});
        CHECK(host.country == 49);
    }
}

TEST_CASE("the default host file lies in the first shared folder that can be read") {
    const test::ScopedKey key(HKEY_LOCAL_MACHINE, win32::kSharedUsageKey);
    CHECK(GetDefaultHostFilePath() == "\\TIDEWELL.HST");
    REQUIRE(key.WriteString("Tidewell", "C:\\second\\"));
    CHECK(GetDefaultHostFilePath() == "C:\\second\\TIDEWELL.HST");
    REQUIRE(key.WriteString("Tidewell1", std::string(512, 'x')));
    CHECK(GetDefaultHostFilePath() == "C:\\second\\TIDEWELL.HST");
    REQUIRE(key.Write("Tidewell1", REG_BINARY, "C:\\first"));
    CHECK(GetDefaultHostFilePath() == "C:\\first\\TIDEWELL.HST");
}
