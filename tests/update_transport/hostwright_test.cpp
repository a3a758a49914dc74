#include "update_transport/hostwright/hostwright.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "tests/support/files.h"
#include "tests/support/image.h"
#include "tests/support/programs.h"
#include "tests/support/replaced_import.h"
#include "update_transport/hostwright/host_entry.h"
#include "update_transport/hostwright/host_munger.h"
#include "update_transport/lanfetch/host.h"
#include "win32/os.h"
#include "win32/path.h"
#include "win32/thread.h"

namespace {

constexpr HOSTFILEENTRY kLan{HOST_TYPE_LAN, "Office", "Cellar", "\\\\srv\\sh", 1, 2, "dom\\me", "p%s w=rd"};

struct Hostwright : test::LoadedLibrary {
    Hostwright() : LoadedLibrary(test::DistPath("Hostwright.dll")) {
        REQUIRE(SetEnvironmentVariableA("TMP", temp.Path().c_str()));
    }

    int WriteOne(const HOSTFILEENTRY& r, const std::string& file) const {
        return single(r.type, file.c_str(), r.name, r.location, r.access, r.subnet, r.subnet_mask, r.login, r.password);
    }

    // The host file in clear form, with "|" for each line end.
    std::string Decoded() const {
        const test::TempFolder scratch;
        REQUIRE(transport::RunHostMunger("-u -i" + win32::Quote(path) + " -o" + win32::Quote(scratch / "clear")));
        std::string text = test::FileBytes(scratch / "clear");
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "|");
        return text;
    }

    decltype(CreateSingleEntryHostFile)* const single =
        Export<decltype(CreateSingleEntryHostFile)>("CreateSingleEntryHostFile");
    decltype(CreateMultipleEntryHostFile)* const multiple =
        Export<decltype(CreateMultipleEntryHostFile)>("CreateMultipleEntryHostFile");
    const test::TempFolder folder;
    const test::TempFolder temp;
    const std::string path = folder / "my - hosts.hst";
};

std::string Header(int hosts) {
    return win32::Format("[RozoveHost]|version=1.0|date=9702102300|Hosts=%d|16bit=NO|", hosts);
}

bool LetsInOnlyTheCurrentUser(const SECURITY_ATTRIBUTES* security) {
    BOOL present = FALSE, defaulted = FALSE;
    ACL* list = nullptr;
    void* entry = nullptr;
    win32::Handle token;
    TOKEN_USER user[16];
    DWORD size = 0;
    return security && GetSecurityDescriptorDacl(security->lpSecurityDescriptor, &present, &list, &defaulted) && list &&
           list->AceCount == 1 && GetAce(list, 0, &entry) &&
           OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()) &&
           GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &size) &&
           EqualSid(user->User.Sid, &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart);
}

}  // namespace

TEST_CASE("Hostwright exports its documented names and no others") {
    CHECK(test::ImageFile(test::DistPath("Hostwright.dll")).ExportedNames() ==
          test::Names{"CreateMultipleEntryHostFile", "CreateSingleEntryHostFile"});
}

TEST_CASE_FIXTURE(Hostwright, "each known record becomes an entry with its transport's settings") {
    const HOSTFILEENTRY records[] = {
        kLan,
        {7, reinterpret_cast<const char*>(1), nullptr, nullptr, 0, 0, nullptr, nullptr},
        {HOST_TYPE_FTP, "F", nullptr, "HTTP://Server/Dir", 0xC0A80100, 0xFFFFFF00, "dom/user", "a:b"},
        {HOST_TYPE_HTTP, nullptr, "L", "Ftp://Web", 1, 0, nullptr, "pw"}};
    REQUIRE(multiple(path.c_str(), std::size(records), records) == 1);
    CHECK(Decoded() ==
          Header(3) + R"([Host0]|Name="Office"|Location="Cellar"|SubLocation=""|Country=1|Type=LAN|HAL=LANFETCH.DLL|)"
                      R"(Access="\\srv\sh"|Access2="\\srv\sh"|Capacity=1024|Speed=500000|Date=|Login=dom\me|)"
                      R"(Password=p%s w=rd|Status=|Product=|Data=|Subnet=0.0.0.0|SubnetMask=0.0.0.0|Veltrano=NO|)"
                      R"([Host1]|Name="F"|Location=""|SubLocation=""|Country=1|Type=FTP|HAL=WEBFETCH.DLL|)"
                      R"(Access="Server/Dir"|Access2="ftp://Server/Dir"|Capacity=1024|Speed=500000|Date=|Login=|)"
                      R"(Password=|Status=|Product=|Data=|Subnet=192.168.1.0|SubnetMask=255.255.255.0|Veltrano=NO|)"
                      R"([Host2]|Name=""|Location="L"|SubLocation=""|Country=1|Type=HTTP|HAL=WEBFETCH.DLL|)"
                      R"(Access="Web"|Access2="http://Web"|Capacity=1024|Speed=500000|Date=|Login=|)"
                      R"(Password=pw|Status=|Product=|Data=|Subnet=0.0.0.1|SubnetMask=0.0.0.0|Veltrano=NO|)");

    REQUIRE(multiple(path.c_str(), 1, &records[2]) == 1);
    const std::string from_array = Decoded();
    REQUIRE(WriteOne(records[2], path) == 1);
    CHECK(Decoded() == from_array);
}

TEST_CASE_FIXTURE(Hostwright, "no records give the header alone, and a single unknown type a blank entry") {
    REQUIRE(multiple(path.c_str(), 0, nullptr) == 1);
    CHECK(Decoded() == Header(0));
    REQUIRE(single(9, path.c_str(), "a", "b", "c", 1, 2, "d", "e") == 1);
    CHECK(Decoded() == Header(1) +
                           R"([Host0]|Name=""|Location=""|SubLocation=""|Country=|Type=HTTP|HAL=|Access=""|)"
                           R"(Access2="http://"|Capacity=|Speed=|Date=|Login=|Password=|Status=|Product=|Data=|)"
                           R"(Subnet=0.0.0.0|SubnetMask=0.0.0.0|Veltrano=NO|)");
}

TEST_CASE("a type that the client cannot use falls back to FTP") {
    using transport::ClientWidth;
    const struct {
        const char* type;
        ClientWidth width;
        bool known;
        const char* written;
    } cases[] = {{"modem", ClientWidth::Bits16, true, "Country=\r\nType=MODEM\r\nHAL=DIALFT16.DLL\r\n"},
                 {"LAN", ClientWidth::Bits16, false, "Country=1\r\nType=FTP\r\nHAL=WEBFET16.DLL\r\n"},
                 {"pigeon", ClientWidth::Bits32, false, "Country=\r\nType=FTP\r\nHAL=\r\n"}};
    for (const auto& c : cases) {
        transport::CHostEntry entry;
        CHECK(entry.SetType(c.type, c.width) == c.known);
        std::string section;
        entry.WriteSection(section, 0);
        CHECK_MESSAGE(section.find(c.written) != std::string::npos, section);
    }
}

TEST_CASE_FIXTURE(Hostwright, "bad input and failed writes answer 0 and leave the old file") {
    test::PutFile(path, "old");
    for (const auto field : {&HOSTFILEENTRY::name, &HOSTFILEENTRY::location, &HOSTFILEENTRY::access,
                             &HOSTFILEENTRY::login, &HOSTFILEENTRY::password}) {
        HOSTFILEENTRY records[] = {kLan, kLan};
        records[1].*field = "x\nHAL=EVIL.DLL";
        CHECK(WriteOne(records[1], path) == 0);
        CHECK(multiple(path.c_str(), 2, records) == 0);
    }
    const std::string too_long(3000, 'x');
    CHECK(single(HOST_TYPE_LAN, path.c_str(), too_long.c_str(), "", "", 0, 0, "", "") == 0);
    for (const std::string& bad : {path + "\" -u \"", std::string(), folder / "missing\\a.hst", folder.Path()}) {
        CHECK(WriteOne(kLan, bad) == 0);
    }
    CHECK(multiple(nullptr, 1, &kLan) == 0);
    CHECK(multiple(path.c_str(), 1, nullptr) == 0);
    CHECK(multiple(path.c_str(), static_cast<DWORD>(-1), &kLan) == 0);

    // The first write is the listing's, the second the host file's.
    for (int full_at : {1, 2}) {
        const test::ReplacedImport disk(Get(), "WriteFile", WriteFile,
                                        [&](auto file, auto data, DWORD size, auto... r) {
                                            return WriteFile(file, data, --full_at == 0 ? size - 1 : size, r...);
                                        });
        CHECK(WriteOne(kLan, path) == 0);
    }
    CHECK(test::FileBytes(path) == "old");
    CHECK(test::ListTree(folder.Path()) == test::Names{"my - hosts.hst"});
    CHECK(test::ListTree(temp.Path()).empty());
}

TEST_CASE_FIXTURE(Hostwright, "a host file shut to all but SYSTEM and its owner stays so when it is written again") {
    REQUIRE(WriteOne(kLan, path) == 1);
    // Windows 9x keeps no access lists.
    const bool nt = win32::IsNtFamily();
    const std::string shut = "D:(A;;FA;;;SY)(A;;FA;;;" + test::UserSid() + ")";
    if (nt) test::PutAccessList(path, shut);
    HOSTFILEENTRY record = kLan;
    record.password = "another";
    REQUIRE(WriteOne(record, path) == 1);
    CHECK(transport::CHost(path, "Host0").password == "another");
    if (nt) CHECK(test::AccessList(path) == shut);
    CHECK(test::ListTree(folder.Path()) == test::Names{"my - hosts.hst"});
}

TEST_CASE_FIXTURE(Hostwright, "the clear listing is new, private, and overwritten before it is deleted") {
    test::PutFile(temp / "~VELTW23.TMP", "someone else's");
    std::string listing, last_bytes;
    bool is_private = false;
    const test::ReplacedImport create(Get(), "CreateFileA", CreateFileA,
                                      [&](auto name, auto access, auto share, auto security, DWORD how, auto... r) {
                                          // The first new file; the host file's draft is another.
                                          if (how == CREATE_NEW && listing.empty()) {
                                              listing = name;
                                              is_private = LetsInOnlyTheCurrentUser(security);
                                          }
                                          return CreateFileA(name, access, share, security, how, r...);
                                      });
    const test::ReplacedImport remove(Get(), "DeleteFileA", DeleteFileA, [&](const char* name) {
        if (name == listing) last_bytes = test::FileBytes(name);
        return DeleteFileA(name);
    });
    REQUIRE(WriteOne(kLan, path) == 1);
    CHECK(listing.starts_with(temp / "~VELTW23"));
    CHECK(is_private == win32::IsNtFamily());
    CHECK(last_bytes.size() > Decoded().size());
    CHECK(last_bytes.find_first_not_of('\0') == std::string::npos);
    CHECK(test::ListTree(temp.Path()) == test::Names{"~VELTW23.TMP"});
}

TEST_CASE_FIXTURE(Hostwright, "calls at once each write their own large file whole") {
    const std::string names[] = {"first", "second", "third"};
    std::atomic<int> written = 0;
    std::vector<win32::Thread> threads;
    for (const std::string& name : names) {
        auto thread = win32::Thread::Start([&] {
            HOSTFILEENTRY record = kLan;
            record.login = name.c_str();
            const std::vector<HOSTFILEENTRY> records(400, record);
            written += multiple((folder / name).c_str(), records.size(), records.data());
        });
        threads.push_back(std::move(thread.value()));
    }
    for (const auto& thread : threads) REQUIRE(thread.Wait(test::kPatience));
    CHECK(written == 3);
    for (const std::string& name : names) {
        for (const char* section : {"Host0", "Host399"}) CHECK(transport::CHost(folder / name, section).login == name);
    }
}

TEST_CASE_FIXTURE(Hostwright, "a host file is written in a folder that leaves too little room for a temporary name") {
    // Windows' GetTempFileName refuses a folder of more than MAX_PATH - 14 characters, which Wine's does not. Where
    // the library names its files with it, it gets Windows' answer here.
    const auto imports = test::ImageFile(test::DistPath("Hostwright.dll")).Imports();
    const bool names_with_it =
        std::ranges::any_of(imports, [](const test::Import& i) { return i.function == "GetTempFileNameA"; });
    std::optional<test::ReplacedImport<UINT, LPCSTR, LPCSTR, UINT, LPSTR>> limited;
    if (names_with_it) {
        limited.emplace(Get(), "GetTempFileNameA", GetTempFileNameA,
                        [](const char* in, const char* prefix, UINT unique, char* name) -> UINT {
                            if (std::strlen(in) > MAX_PATH - 14) {
                                SetLastError(ERROR_BUFFER_OVERFLOW);
                                return 0;
                            }
                            return GetTempFileNameA(in, prefix, unique, name);
                        });
    }
    const std::string deep = folder / std::string(250 - folder.Path().size() - 1, 'd');
    REQUIRE(deep.size() == 250);
    REQUIRE(CreateDirectoryA(deep.c_str(), nullptr));
    const std::string file = deep + "\\h.hst";

    // Once new and once over the file that the first write left.
    for (const char* password : {"first", "second"}) {
        HOSTFILEENTRY record = kLan;
        record.password = password;
        REQUIRE(WriteOne(record, file) == 1);
        CHECK(transport::CHost(file, "Host0").password == password);
        CHECK(test::ListTree(deep) == test::Names{"h.hst"});
    }
}
