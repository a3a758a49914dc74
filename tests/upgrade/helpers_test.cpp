#include <windows.h>
#include <winnetwk.h>

#include <cstring>

#include "tests/support/files.h"
#include "tests/support/registry.h"
#include "tests/support/replaced_import.h"
#include "tests/support/test.h"
#include "upgrade/paths.h"
#include "upgrade/registry_value.h"

namespace {

constexpr char kKey[] = "Software\\Oldsweep Test";

std::optional<win32::RegistryData> Stored(const test::ScopedKey& key, const char* name) { return key.Read(name); }

win32::RegistryData Text(const std::string& text) { return {REG_SZ, text + '\0'}; }

win32::RegistryData Number(DWORD number) {
    return {REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
}

}  // namespace

TEST_CASE("AppendPath adds one backslash, and leaves a path of one character or none alone") {
    const struct {
        const char* path;
        const char* name;
        const char* result;
        int answer;
    } cases[] = {{"C:\\a", "b.txt", "C:\\a\\b.txt", 1},
                 {"C:\\a\\", "b.txt", "C:\\a\\b.txt", 1},
                 {"C:", "b", "C:\\b", 1},
                 {"C", "b", "C", 0},
                 {"", "b", "", 0}};
    for (const auto& c : cases) {
        CAPTURE(c.path);
        std::string path = c.path;
        CHECK(upgrade::AppendPath(path, c.name) == c.answer);
        CHECK(path == c.result);
    }
}

TEST_CASE("folders and files are told apart as a search finds them") {
    const test::TempFolder folder;
    test::PutFile(folder / "file.txt");
    test::PutFile(folder / "sub\\inner.txt");
    test::PutFile("C:\\shares\\srv\\sh\\shared\\x.txt");
    const struct {
        std::string path;
        int directory;
        int file;
    } cases[] = {
        {folder.Path(), 1, 1},
        {folder / "sub\\", 1, 0},  // A search for a trailing backslash finds nothing.
        {folder / "file.txt", 0, 1},
        {folder / "missing", 0, 0},
        {folder / "*.txt", 0, 1},
        {"Q:", 1, 0},
        {"Q:\\", 1, 0},
        {"Q", 0, 0},
        {"", 0, 0},
        {"\\\\srv\\sh\\shared", 1, 1},
    };
    for (const auto& c : cases) {
        CAPTURE(c.path);
        CHECK(upgrade::DirectoryExists(c.path) == c.directory);
        CHECK(upgrade::FileExists(c.path) == c.file);
    }
    CHECK(upgrade::IsDirectoryEmpty(folder / "sub") == 0);
    CHECK(upgrade::IsDirectoryEmpty(folder / "missing") == 1);
    REQUIRE(CreateDirectoryA((folder / "empty").c_str(), nullptr));
    CHECK(upgrade::IsDirectoryEmpty(folder / "empty") == 1);
}

TEST_CASE("a network path is connected at its resource when asked, and not when the network says it is") {
    // Wine reaches no network: the two calls answer as a server would for a share that has a folder of its name.
    const struct {
        DWORD request;
        DWORD scope;
        DWORD connection;
        std::optional<std::string> connected;
        int answer;
    } cases[] = {{NO_ERROR, RESOURCE_REMEMBERED, NO_ERROR, "\\\\srv\\sh", 1},
                 {NO_ERROR, RESOURCE_CONNECTED, NO_ERROR, std::nullopt, 1},
                 {NO_ERROR, RESOURCE_REMEMBERED, ERROR_BAD_NET_NAME, "\\\\srv\\sh", 0},
                 {ERROR_BAD_NET_NAME, RESOURCE_REMEMBERED, NO_ERROR, std::nullopt, 0}};
    // The test sandbox serves this share from a folder, which is then searched as any other.
    test::PutFile("C:\\shares\\srv\\sh\\sh\\x.txt");
    const std::string path = "\\\\srv\\sh\\sh";
    for (const auto& c : cases) {
        CAPTURE(c.scope);
        CAPTURE(c.request);
        const auto describe = [&](NETRESOURCEA* wanted, void* answer, DWORD* size, char** system) -> DWORD {
            CHECK(std::string(wanted->lpRemoteName) == path);
            CHECK(*size == 512);
            auto* info = static_cast<NETRESOURCEA*>(answer);
            info->dwScope = c.scope;
            *system = static_cast<char*>(answer) + sizeof *info;
            std::strcpy(*system, "\\sh");
            return c.request;
        };
        std::optional<std::string> connected;
        const auto connect = [&](HWND, NETRESOURCEA* resource, const char*, const char*, DWORD flags) -> DWORD {
            connected = resource->lpRemoteName;
            CHECK(flags == CONNECT_INTERACTIVE);
            return c.connection;
        };
        const HMODULE self = GetModuleHandleA(nullptr);
        const test::ReplacedImport information(self, "WNetGetResourceInformationA", WNetGetResourceInformationA,
                                               describe);
        const test::ReplacedImport connection(self, "WNetAddConnection3A", WNetAddConnection3A, connect);
        CHECK(upgrade::DirectoryExists(path, upgrade::Network::Connect) == c.answer);
        CHECK(connected == c.connected);
    }
}

TEST_CASE("MakeUniqueFileName puts the first free number before the extension") {
    const test::TempFolder folder;
    std::string result;
    CHECK(upgrade::MakeUniqueFileName(folder / "Osw.Log", result) == 1);
    CHECK(result == folder / "Osw.Log");

    test::PutFile(folder / "Osw.Log");
    CHECK(upgrade::MakeUniqueFileName(folder / "Osw.Log", result) == 1);
    CHECK(result == folder / "Osw0.Log");

    test::PutFile(folder / "Osw0.Log");
    for (int n = 1; n <= 9; ++n) test::PutFile(folder / win32::Format("Osw%02d.Log", n));
    CHECK(upgrade::MakeUniqueFileName(folder / "Osw.Log", result) == 1);
    CHECK(result == folder / "Osw10.Log");

    test::PutFile(folder / "plain");
    CHECK(upgrade::MakeUniqueFileName(folder / "plain", result) == 1);
    CHECK(result == folder / "plain0");
}

TEST_CASE("CreateDirectoryTree creates every missing level and answers the error that stopped it") {
    const test::TempFolder folder;
    CHECK(upgrade::CreateDirectoryTree(folder / "a\\b\\c") == 0);
    CHECK(upgrade::DirectoryExists(folder / "a\\b\\c") == 1);
    CHECK(upgrade::CreateDirectoryTree(folder / "a\\b") == 0);
    CHECK(upgrade::CreateDirectoryTree("") == 1);
    CHECK(upgrade::CreateDirectoryTree("Q:\\no\\such\\drive") != 0);
    CHECK_FALSE(test::Exists("Q:\\no"));

    test::PutFile(folder / "file");
    const DWORD blocked = upgrade::CreateDirectoryTree(folder / "file\\below");
    CHECK(blocked != 0);
    CHECK(blocked != ERROR_ALREADY_EXISTS);
}

TEST_CASE("a registry value reads as a number from text or DWORD, and keeps its type when written") {
    const test::ScopedKey key(HKEY_CURRENT_USER, kKey);
    REQUIRE(key.WriteString("text", "12abc"));
    REQUIRE(key.WriteDword("dword", 7));
    REQUIRE(key.Write("binary", REG_BINARY, std::string("\1\0\0\0", 4)));
    REQUIRE(key.Write("all bits", REG_DWORD, std::string(4, '\xff')));
    // A text is read through 263 bytes, its terminator among them.
    REQUIRE(key.Write("fits", REG_SZ, "7" + std::string(261, 'x') + '\0'));
    REQUIRE(key.Write("too long", REG_SZ, "7" + std::string(262, 'x') + '\0'));

    const struct {
        const char* name;
        LONG type;
        DWORD number;
    } reads[] = {{"text", REG_SZ, 12},
                 {"dword", REG_DWORD, 7},
                 {"binary", -1, DWORD(-1)},
                 {"missing", -1, DWORD(-1)},
                 {"all bits", REG_DWORD, DWORD(-1)},
                 {"fits", REG_SZ, 7},
                 {"too long", REG_SZ, DWORD(-1)}};
    for (const auto& r : reads) {
        CAPTURE(std::string(r.name));
        upgrade::RegistryValue value(HKEY_CURRENT_USER, kKey, r.name);
        CHECK(value.GetType() == r.type);
        CHECK(value.GetNumber() == r.number);
    }

    const struct {
        const char* name;
        bool as_text;
        win32::RegistryData stored;
    } writes[] = {{"new number", false, Number(42)},
                  {"new text", true, Text("42")},
                  {"text", false, Text("42")},
                  {"dword", true, Text("42")},
                  {"binary", false, Number(42)}};
    for (const auto& w : writes) {
        CAPTURE(std::string(w.name));
        upgrade::RegistryValue value(HKEY_CURRENT_USER, kKey, w.name);
        CHECK(value.SetNumber(42, w.as_text) == ERROR_SUCCESS);
        CHECK(Stored(key, w.name) == w.stored);
    }
}

TEST_CASE("a count is lowered in its own type, and deleted at zero only when asked") {
    const test::ScopedKey key(HKEY_CURRENT_USER, kKey);
    REQUIRE(key.WriteString("text", "3"));
    REQUIRE(key.WriteDword("one", 1));
    REQUIRE(key.WriteDword("kept one", 1));
    REQUIRE(key.WriteDword("zero", 0));
    REQUIRE(key.Write("binary", REG_BINARY, std::string("\1\0\0\0", 4)));

    const struct {
        const char* name;
        bool delete_at_zero;
        LONG answer;
        std::optional<win32::RegistryData> stored;
    } cases[] = {{"text", true, 2, Text("2")},
                 {"one", true, 0, std::nullopt},
                 {"kept one", false, 0, Number(0)},
                 {"zero", false, 0, Number(0)},
                 {"binary", true, -1, win32::RegistryData{REG_BINARY, std::string("\1\0\0\0", 4)}},
                 {"missing", true, -1, std::nullopt}};
    for (const auto& c : cases) {
        CAPTURE(std::string(c.name));
        upgrade::RegistryValue value(HKEY_CURRENT_USER, kKey, c.name);
        CHECK(value.DecrementCount(c.delete_at_zero) == c.answer);
        CHECK(Stored(key, c.name) == c.stored);
    }
}

TEST_CASE("a registry key opens for the call alone, and refuses to work without a subkey") {
    const test::ScopedKey key(HKEY_CURRENT_USER, kKey);
    upgrade::RegistryKey value(HKEY_CURRENT_USER, kKey, "v");
    CHECK(value.SetValue(REG_SZ, "abc", 4) == ERROR_SUCCESS);
    CHECK_FALSE(value.IsOpen());
    DWORD type = 0;
    char data[8] = {};
    DWORD size = sizeof data;
    CHECK(value.QueryValue(&type, data, &size) == ERROR_SUCCESS);
    CHECK(std::string(data) == "abc");
    CHECK(value.QueryValueType(nullptr, &size) == ERROR_INVALID_DATA);
    CHECK(value.SetValue(REG_SZ, nullptr, 0) == ERROR_INVALID_DATA);
    CHECK(value.DeleteValue() == ERROR_SUCCESS);
    CHECK(value.QueryValue(&type, data, &size) == ERROR_FILE_NOT_FOUND);

    upgrade::RegistryKey rootless(HKEY_CURRENT_USER, nullptr, "v");
    CHECK(rootless.Open(KEY_READ) == ERROR_INVALID_DATA);
    CHECK(rootless.Create(KEY_WRITE) == ERROR_INVALID_DATA);
}

TEST_CASE("a registry text is cut at its terminator or its end, and one that does not fit counts as missing") {
    const test::ScopedKey key(HKEY_CURRENT_USER, kKey);
    REQUIRE(key.Write("unterminated", REG_SZ, "abc"));
    REQUIRE(key.Write("binary", REG_BINARY, std::string("ab\0cd", 5)));
    REQUIRE(key.Write("fits", REG_SZ, std::string(511, 'x') + '\0'));
    REQUIRE(key.Write("too long", REG_SZ, std::string(512, 'x') + '\0'));
    CHECK(upgrade::ReadLimitedText(key.Get(), "unterminated") == "abc");
    CHECK(upgrade::ReadLimitedText(key.Get(), "binary") == "ab");
    CHECK(upgrade::ReadLimitedText(key.Get(), "fits") == std::string(511, 'x'));
    CHECK_FALSE(upgrade::ReadLimitedText(key.Get(), "too long"));
    CHECK_FALSE(upgrade::ReadLimitedText(key.Get(), "missing"));
}
