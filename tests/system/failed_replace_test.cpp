// The writers that replace a file through a draft beside it, each over a target that it may read but not change
// and that another program holds open: the replace fails, and the folder is left as it was.
#include <optional>

#include "tests/custom_actions/package.h"
#include "tests/support/files.h"
#include "tests/support/held_open.h"
#include "tests/support/programs.h"
#include "tests/support/test.h"
#include "tests/upgrade/oldsweep_library.h"
#include "tests/upgrade/pending_stores.h"
#include "tests/upgrade/staging.h"
#include "update_transport/hostwright/hostwright.h"
#include "win32/folder.h"
#include "win32/path.h"

namespace {

// The names directly in a folder, so that a look at the Windows folder stays small.
test::Names NamesIn(const std::string& folder) {
    test::Names names;
    for (const auto& entry : win32::ListFolder(folder)) names.push_back(entry.name);
    return names;
}

std::string EnvironmentValue(const char* name) {
    char value[MAX_PATH] = "";
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? std::string(value, length) : std::string();
}

enum class Protection { ReadOnlyAttribute, ReadOnlyAccessList };

// Gives SYSTEM and the user `rights` on the file, and nobody else anything. Built by hand, since the text form of
// access lists is refused to a program that runs as Windows 9x.
bool PutAccessList(const std::string& path, DWORD rights) {
    win32::Handle token;
    alignas(TOKEN_USER) BYTE user[256];
    DWORD size = 0;
    SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()) ||
        !GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &size) ||
        !AllocateAndInitializeSid(&nt_authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
        return false;
    }
    alignas(ACL) BYTE list[512];
    SECURITY_DESCRIPTOR descriptor;
    auto* const acl = reinterpret_cast<ACL*>(list);
    const bool built = InitializeAcl(acl, sizeof list, ACL_REVISION) &&
                       AddAccessAllowedAce(acl, ACL_REVISION, rights, system) &&
                       AddAccessAllowedAce(acl, ACL_REVISION, rights, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) &&
                       InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                       SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    FreeSid(system);
    return built && SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
}

// The target's protection for the time of a scope.
class Protected {
public:
    Protected(std::string path, Protection protection) : path_(std::move(path)) {
        if (protection == Protection::ReadOnlyAttribute) {
            REQUIRE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
        } else {
            REQUIRE(PutAccessList(path_, FILE_GENERIC_READ));
        }
    }
    Protected(const Protected&) = delete;
    Protected& operator=(const Protected&) = delete;
    ~Protected() {
        PutAccessList(path_, FILE_ALL_ACCESS);
        SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

private:
    std::string path_;
};

// Hostwright writes a host file, with a login and password in it.
struct HostFile {
    HostFile() {
        REQUIRE(SetEnvironmentVariableA("TMP", temp.Path().c_str()));
        test::PutFile(Target(), "old host file");
    }
    // TMP is given back, since the Windows Installer keeps its own files there.
    ~HostFile() { SetEnvironmentVariableA("TMP", old_temp.empty() ? nullptr : old_temp.c_str()); }
    std::string Target() const { return folder / "hosts.hst"; }
    bool FailsAsAWriteDoes() const {
        auto* const single = hostwright.Export<decltype(CreateSingleEntryHostFile)>("CreateSingleEntryHostFile");
        return single(HOST_TYPE_LAN, Target().c_str(), "Office", "Cellar", "\\\\srv\\sh", 0, 0, "me", "secret") == 0;
    }

    const std::string old_temp = EnvironmentValue("TMP");
    const test::TempFolder folder, temp;
    const test::LoadedLibrary hostwright{test::DistPath("Hostwright.dll")};
};

// Oldsweep writes the snapshot of WININIT.INI back, which always answers 1.
struct PendingOperations {
    PendingOperations() { test::Wininit::Put("[rename]\r\nNUL=C:\\gone.tmp\r\n"); }
    ~PendingOperations() { test::Wininit::Put(""); }
    std::string Target() const { return test::Wininit::Path(); }
    bool FailsAsAWriteDoes() const {
        bool answered = false;
        {
            const test::Oldsweep library;
            answered = library.ExamineLockedFileOps(1, 0) == 1 && library.ExamineLockedFileOps(1, 2) == 1;
        }
        return answered && test::HasLine(logs.Lines(), "Error opening " + Target());
    }

    const test::LogFolder logs;
};

// Oldsweep rewrites a predecessor server installation's "Server.Inf" on the NT family before its remover runs. The
// uninstall does not report the rewrite's failure.
struct ServerDescription {
    ServerDescription() {
        REQUIRE(CreateDirectoryA((product.Folder() + "\\QrnSetup").c_str(), nullptr));
        REQUIRE(win32::CreateFolderChain(product.Folder() + "\\Clt-Inst\\Win95") == 0);
        test::PutFile(Target(), "[ServerDirectories]\r\nClt-Inst\r\n");
    }
    std::string Target() const { return product.Folder() + "\\Server.Inf"; }
    bool FailsAsAWriteDoes() const {
        int answer = -1;
        {
            const test::Oldsweep library;
            REQUIRE(library.DetectInstallations() == 1);
            answer = library.UninstallProduct(0, "C:\\New Product");
        }
        const test::Names lines = logs.Lines();
        const bool rewritten = test::HasLine(lines, "Copied new Server.Inf over old");
        const bool tried = test::HasLine(
            lines, "Src: " + Target() + ", Tgt: " + product.Folder() + "\\$Server$.Inf opened successfully.");
        return answer == OSW_UNINSTALL_DONE && tried == test::OnNt() && !rewritten;
    }

    const test::StagedFlpg product{{.release = 6, .transport_written = std::nullopt}};
    const test::OldProgramScript script{{"exit\t0"}};
    const test::LogFolder logs;
};

// Actkit writes a package's install-only file, resolving its folder under "CURRENTMSIPATH".
struct InstallOnlyFile {
    InstallOnlyFile() {
        test::PutFile(Target(), "older");
        package.emplace(copy.Path(), INSTALLUILEVEL_NONE, test::OpenedPackage::kUncosted);
        package->SetProperty("CURRENTMSIPATH", root + "\\");
        package->SetProperty("CURRENTMSIFILE", "probe.msi");
    }
    std::string Target() const { return root + "\\Probe\\Tools\\setup.dat"; }
    bool FailsAsAWriteDoes() const {
        auto* const install = actkit.Export<UINT WINAPI(MSIHANDLE)>("_InstallVelPkgBinaryFiles@4");
        return install(package->Handle()) == ERROR_FUNCTION_FAILED;
    }

    const test::PackageCopy copy;
    const test::TempFolder temp;
    const std::string root = temp / "A";
    std::optional<test::OpenedPackage> package;
    const test::LoadedLibrary actkit{test::DistPath("Actkit.dll")};
};

}  // namespace

TEST_CASE_TEMPLATE("a replace over a file held open that may not be changed fails, and leaves nothing behind", Writer,
                   HostFile, PendingOperations, ServerDescription, InstallOnlyFile) {
    for (const Protection protection : {Protection::ReadOnlyAttribute, Protection::ReadOnlyAccessList}) {
        CAPTURE(static_cast<int>(protection));
        const Writer writer;
        const std::string target = writer.Target();
        const std::string folder = win32::ParentFolder(target);
        const std::string old_bytes = test::FileBytes(target);
        const test::Names before = NamesIn(folder);
        const Protected is_protected(target, protection);
        {
            const test::HeldOpen held(target);
            CHECK(writer.FailsAsAWriteDoes());
        }
        CHECK(test::FileBytes(target) == old_bytes);
        CHECK(NamesIn(folder) == before);
    }
}
