#include "tests/upgrade/staging.h"

#include "tests/support/test.h"
#include "win32/file.h"
#include "win32/folder.h"

namespace test {
namespace {

constexpr char kScriptVariable[] = "OSW_OLD_PROGRAM_SCRIPT";
constexpr char kRecordVariable[] = "OSW_OLD_PROGRAM_RECORD";

std::unique_ptr<ScopedKey> Scoped(const std::string& path) {
    return std::make_unique<ScopedKey>(HKEY_LOCAL_MACHINE, path);
}

}  // namespace

bool OnNt() { return !(GetVersion() & 0x80000000); }

std::string OldProgramPath(OldProgram program) {
    switch (program) {
        case OldProgram::Version4: return FixturePath("old_program_4.exe");
        case OldProgram::Version5: return FixturePath("old_program_5.exe");
        case OldProgram::Version6: return FixturePath("old_program_6.exe");
        case OldProgram::NoVersion: break;
    }
    return FixturePath("old_program.exe");
}

std::string OldLibraryPath() { return FixturePath("old_library.dll"); }

void SetLastWriteDate(const std::string& path, int year, int month, int day, int hour, int minute) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    FILETIME local{};
    FILETIME utc{};
    REQUIRE(SystemTimeToFileTime(&time, &local));
    REQUIRE(LocalFileTimeToFileTime(&local, &utc));
    const auto file = win32::File::Open(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    REQUIRE(file.has_value());
    REQUIRE(SetFileTime(file->Get(), nullptr, nullptr, &utc));
}

StagedQrnOptions StagedQrnOptions::OfType(int type) {
    StagedQrnOptions options;
    options.program = type == 1 ? OldProgram::Version4 : type == 2 ? OldProgram::Version5 : OldProgram::Version6;
    options.current_version = std::string(type == 1 ? "\4\0\0" : type == 2 ? "\5\0\0" : "\6\0\0", 3);
    options.quarantine_path = type != 1;
    return options;
}

StagedQrn::StagedQrn(const StagedQrnOptions& options) : suite_(options.suite) {
    folder_ = root_ / "Quorin AntiVirus";
    quarantine_folder_ = folder_ + "\\Quarantine";
    if (options.install_folder_exists) {
        REQUIRE(win32::CreateFolderChain(quarantine_folder_) == ERROR_SUCCESS);
        if (options.program) PutCopy(OldProgramPath(*options.program), folder_ + "\\" + MainProgramName());
        PutCopy(OldProgramPath(OldProgram::NoVersion), folder_ + "\\QRNUSTUB.EXE");
        PutCopy(OldProgramPath(OldProgram::NoVersion), folder_ + "\\UNINST.EXE");
        if (options.scan_config) PutFile(folder_ + "\\SCANCFG.DAT", *options.scan_config);
    }
    uninstall_command_ = win32::Quote(folder_ + "\\QRNUSTUB.EXE") + ' ' + win32::Quote(folder_ + "\\UNINST.EXE");

    keys_.push_back(Scoped(kQrnKey));
    if (OnNt()) keys_.push_back(Scoped(kQrnNtKey));
    keys_.push_back(Scoped(kInstalledAppsKey));
    for (const char* key : {kQrnUninstallKey, kSuiteUninstallKey})
        REQUIRE(win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, key));
    if (options.uninstall_key) keys_.push_back(Scoped(UninstallKey()));
    if (options.current_version) {
        REQUIRE(keys_[OnNt() ? 1 : 0]->Write("CurrentVersion", REG_BINARY, *options.current_version));
    }
    PutValue(HKEY_LOCAL_MACHINE, kInstalledAppsKey, OnNt() ? "QRNNT" : "QRN95", folder_);
    if (options.suite) PutValue(HKEY_LOCAL_MACHINE, kInstalledAppsKey, "Quorin Gearhall", "");
    if (options.quarantine_path) PutValue(HKEY_LOCAL_MACHINE, kQuarantineKey, "QuarantinePath", quarantine_folder_);
    if (options.uninstall_key) PutValue(HKEY_LOCAL_MACHINE, UninstallKey(), "UninstallString", uninstall_command_);
    if (options.corporate_features) {
        PutValue(HKEY_LOCAL_MACHINE, kQrnKey, "CorporateFeatures", *options.corporate_features);
    }
}

StagedFlpg::StagedFlpg(const StagedFlpgOptions& options) : release_(options.release) {
    folder_ = root_ / "Farlook\\Pestguard";
    REQUIRE(win32::CreateFolderChain(folder_) == ERROR_SUCCESS);
    if (options.release == 6 && options.virus_bin) REQUIRE(CreateDirectoryA(VirusBin().c_str(), nullptr));
    if (options.remover) PutCopy(OldProgramPath(OldProgram::Version5), Remover());
    PutCopy(OldProgramPath(OldProgram::Version6), folder_ + "\\PGC32.EXE");
    PutCopy(OldProgramPath(OldProgram::Version4), folder_ + "\\OVERSEE.EXE");
    if (const auto& date = options.transport_written) {
        PutCopy(OldLibraryPath(), folder_ + "\\CARRYHUB.DLL");
        SetLastWriteDate(folder_ + "\\CARRYHUB.DLL", date->year, date->month, date->day);
    }
    uninstall_command_ = Remover();

    keys_.push_back(Scoped(HomeKey()));
    REQUIRE(win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, UninstallKey()));
    if (options.uninstall_key) keys_.push_back(Scoped(UninstallKey()));
    if (options.home_directory) PutValue(HKEY_LOCAL_MACHINE, HomeKey(), "Home Directory", folder_);
    if (options.uninstall_key) PutValue(HKEY_LOCAL_MACHINE, UninstallKey(), "UninstallString", uninstall_command_);
}

RunningWindow::RunningWindow(const std::string& path, const std::string& class_name, const std::string& title)
    : process_([&] {
          PutCopy(OldProgramPath(OldProgram::NoVersion), path);
          return StartProgram(path, "/window " + win32::Quote(class_name) + ' ' + win32::Quote(title));
      }()) {
    REQUIRE(WaitUntil([&] {
        window_ = FindWindowA(class_name.c_str(), nullptr);
        return window_ && IsWindowVisible(window_);
    }));
}

RunningWindow::~RunningWindow() {
    TerminateProcess(process_.Get(), 0);
    process_.Wait(kPatience);
}

OldProgramScript::OldProgramScript(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    PutFile(folder_ / "script.txt", text);
    REQUIRE(SetEnvironmentVariableA(kScriptVariable, (folder_ / "script.txt").c_str()));
    REQUIRE(SetEnvironmentVariableA(kRecordVariable, (folder_ / "runs.txt").c_str()));
}

OldProgramScript::~OldProgramScript() {
    SetEnvironmentVariableA(kScriptVariable, nullptr);
    SetEnvironmentVariableA(kRecordVariable, nullptr);
}

Names OldProgramScript::Runs() const {
    Names runs;
    const std::string text = win32::ReadWholeFile(folder_ / "runs.txt").value_or("");
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        runs.push_back(text.substr(start, end - start));
    }
    return runs;
}

}  // namespace test
