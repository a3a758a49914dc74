#include "installer/launcher/product_installer.h"

#include "installer/launcher/command_lines.h"
#include "installer/launcher/windows_installer.h"
#include "package_contract/extraction_folder.h"
#include "package_contract/packed_code.h"
#include "package_contract/rounds.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/text.h"

namespace installer {
namespace {

constexpr DWORD kUiMessageMask = 0x7FDF;  // FATALEXIT to SHOWDIALOG, without FILESINUSE
constexpr DWORD kEngineLogMode = 0x1FDF;  // FATALEXIT to VERBOSE, without FILESINUSE
constexpr UINT kStatusConfiguringEngine = 31;
constexpr UINT kDetailConfiguringEngine = 28;

constexpr char kFileSystemKey[] = "SYSTEM\\CurrentControlSet\\Control\\FileSystem";

// The three places where the Windows Installer keeps a product's source list.
struct SourceListRoot {
    HKEY root;
    const char* products;
};
const SourceListRoot kSourceListRoots[] = {
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Installer\\Products\\"},
    {HKEY_USERS, ".DEFAULT\\SOFTWARE\\Microsoft\\Installer\\Products\\"},
    {HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Installer\\Products\\"},
};

// Releases a Windows Installer handle through the bound engine.
class MsiHandle {
public:
    explicit MsiHandle(const WindowsInstaller& engine) : engine_(engine) {}
    MsiHandle(const MsiHandle&) = delete;
    MsiHandle& operator=(const MsiHandle&) = delete;
    ~MsiHandle() {
        if (handle_) engine_.CloseHandle(handle_);
    }
    MSIHANDLE* Receive() { return &handle_; }
    MSIHANDLE Get() const { return handle_; }

private:
    const WindowsInstaller& engine_;
    MSIHANDLE handle_ = 0;
};

}  // namespace

void ProductInstaller::SetFolder(const std::string& folder) {
    folder_ = folder;
    folder_wide_ = win32::ToWide(folder);
}

void ProductInstaller::SetFolderW(const std::wstring& folder) {
    folder_wide_ = folder;
    folder_ = win32::ToAnsi(folder);
}

void ProductInstaller::LogMessage(int message, const std::string& argument) const {
    if (log_) log_->WriteMessage(message, argument);
}

void ProductInstaller::SetProgressText(UINT status, UINT detail) const {
    if (ui_.set_progress_text) ui_.set_progress_text(status, detail);
}

EntryOutcome ProductInstaller::InstallEntry(const EntryRun& run, RunFlags& flags) {
    if (!run.is_program) return InstallMsi(run, flags);
    if (run.is_engine) SetProgressText(kStatusConfiguringEngine, kDetailConfiguringEngine);
    const std::string arguments =
        ProgramArguments(run.is_engine, options_ ? options_->RebootPolicy : 0, options_ ? options_->UiLevel : 0);
    return RunExecutable(run.name, arguments, run.is_engine, run.is_nt, flags);
}

std::string ProgramPathForRun(const std::string& folder, const std::string& name) {
    const std::string entry_folder = win32::AppendPathPart(folder, name);
    const std::string extracted = win32::AppendPathPart(entry_folder, name);
    const std::string moved = win32::AppendPathPart(entry_folder, "_" + name);
    if (MoveFileA(extracted.c_str(), moved.c_str())) return moved;
    return win32::IsFile(extracted) || !win32::IsFile(moved) ? extracted : moved;
}

EntryOutcome ProductInstaller::RunExecutable(const std::string& name, const std::string& arguments, bool is_engine,
                                             bool is_nt, RunFlags& flags) {
    const std::string path = is_engine ? win32::AppendPathPart(win32::AppendPathPart(folder_, name), name)
                                       : ProgramPathForRun(folder_, name);
    LogMessage(kMessageStartedInstall, name);

    std::optional<DWORD> exit_code;
    if (const auto process = win32::Process::Start(ProgramCommandLine(path, arguments))) exit_code = process->Wait();
    const ProgramVerdict verdict = JudgeProgramExit(exit_code, is_engine, is_nt);
    if (verdict.engine_asked_reboot) {
        LogMessage(kMessageInstallDoneReboot, name);
        flags.EngineAskedReboot = true;
    }
    const uint32_t kind = is_engine ? package_contract::kEngineRecordKind : package_contract::kProgramRecordKind;
    AppendResult(kind, name, verdict.recorded_result, false);
    return verdict.outcome;
}

EntryOutcome ProductInstaller::InstallMsi(const EntryRun& run, RunFlags& flags) {
    std::string package_path = win32::AppendPathPart(win32::AppendPathPart(folder_, run.name), run.name);
    const PackageRun package{run.round, run.interaction_off, run.uninstall, run.repair, run.is_nt};
    const PackageMode mode = ChoosePackageMode(package);
    std::string program_path;
    if (mode != PackageMode::Setup) {
        const bool long_names = ShortNamesDisabled();
        package_path = ShortFormUnlessDisabled(package_path, long_names);
        if (mode != PackageMode::Uninstall) program_path = ShortFormUnlessDisabled(win32::ModulePath(), long_names);
        if (mode == PackageMode::Repair) SetSourceListPackageName(package_path);
    }
    const std::string properties = PropertyLine(package, package_path, program_path);

    const WindowsInstaller* const engine = BindWindowsInstaller();
    if (engine) {
        engine->SetInternalUI(InternalUiLevel(package, options_ ? options_->UiLevel : 0), nullptr);
        engine->SetExternalUI(ui_.handler, kUiMessageMask, ui_.window ? ui_.window() : nullptr);
    }
    LogMessage(kMessageStartedInstall, run.name);
    if (engine && options_ && options_->LogMode == kLogFull && log_ && !log_->FilePath().empty()) {
        engine->EnableLog(kEngineLogMode, log_->FilePath().c_str(), INSTALLLOGATTRIBUTES_APPEND);
    }
    const UINT result = engine ? engine->InstallProduct(package_path.c_str(), properties.c_str()) : kNoEngine;
    if (run.own_reboot) flags.ProductHandlesReboot = true;

    const UINT adjusted = AdjustPackageResult(result, run.round, run.force_reboot, run.own_reboot);
    AppendResult(run.round, run.name, static_cast<int32_t>(adjusted), true);
    const PackageVerdict verdict = JudgePackageResult(adjusted);
    LogMessage(verdict.log_message, run.name);
    return verdict.outcome;
}

std::string ProductInstaller::ResultFilePath() const {
    return package_contract::PathInExtractionFolder(folder_, package_contract::kResultFileName);
}

void ProductInstaller::AppendResult(uint32_t kind, const std::string& name, int32_t result, bool is_package) const {
    package_contract::AppendResultRecord(ResultFilePath(),
                                         package_contract::MakeResultRecord(kind, name, result, is_package));
}

std::optional<std::vector<package_contract::ResultRecord>> ProductInstaller::ReadResults() const {
    return package_contract::ReadResultFile(ResultFilePath());
}

UINT GetMsiProductCode(const std::string& package_path, std::string& product_code) {
    const WindowsInstaller* const engine = BindWindowsInstaller();
    if (!engine) return kNoEngine;
    MsiHandle database(*engine);
    UINT result = engine->OpenDatabase(package_path.c_str(), MSIDBOPEN_READONLY, database.Receive());
    if (result != ERROR_SUCCESS) return result;
    MsiHandle view(*engine);
    result = engine->DatabaseOpenView(
        database.Get(), "SELECT `Property`, `Value` FROM Property WHERE `Property`='ProductCode'", view.Receive());
    if (result != ERROR_SUCCESS) return result;
    result = engine->ViewExecute(view.Get(), 0);
    MsiHandle record(*engine);
    if (result == ERROR_SUCCESS) result = engine->ViewFetch(view.Get(), record.Receive());
    if (result == ERROR_SUCCESS) {
        char code[MAX_PATH] = "";
        DWORD size = sizeof code;
        result = engine->RecordGetString(record.Get(), 2, code, &size);
        if (result == ERROR_SUCCESS) product_code = code;
    }
    engine->ViewClose(view.Get());
    return result;
}

std::optional<std::string> PackGuid(std::string_view product_code) {
    return package_contract::PackProductCode(product_code);
}

void SetSourceListPackageName(const std::string& package_path) {
    std::string product_code;
    if (GetMsiProductCode(package_path, product_code) != ERROR_SUCCESS) return;
    const auto packed = PackGuid(product_code);
    if (!packed) return;
    const std::string file_name = win32::FileNamePart(package_path);
    for (const SourceListRoot& place : kSourceListRoots) {
        const auto key = win32::Key::Open(place.root, place.products + *packed + "\\SourceList", KEY_ALL_ACCESS);
        if (key) key->WriteString("PackageName", file_name);
    }
}

bool ShortNamesDisabled() {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kFileSystemKey, KEY_READ);
    const auto data = key ? key->Read("NTFSDisable8dot3NameCreation") : std::nullopt;
    DWORD value = 0;
    if (!data || data->bytes.size() != sizeof value) return false;
    memcpy(&value, data->bytes.data(), sizeof value);
    return value == 1;
}

std::string ShortFormUnlessDisabled(const std::string& path, bool short_names_disabled) {
    if (short_names_disabled) return path;
    const std::string short_path = win32::ShortPath(path);
    return short_path.empty() ? path : short_path;
}

}  // namespace installer
