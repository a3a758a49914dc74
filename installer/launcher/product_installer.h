#pragma once

#include <windows.h>

#include <msi.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/launcher/run_flags.h"
#include "installer/log/install_log.h"
#include "installer/package/package_format.h"
#include "package_contract/result_file.h"

namespace installer {

// How the launcher reaches the progress window while an entry runs.
struct LauncherUi {
    void (*set_progress_text)(UINT status, UINT detail) = nullptr;
    INSTALLUI_HANDLERA handler = nullptr;
    HWND (*window)() = nullptr;
};

// One entry run, as the main flow hands it over.
struct EntryRun {
    std::string name;  // the entry's file name in the ANSI code page
    uint32_t round = 0;
    bool is_program = false;
    bool is_engine = false;
    bool is_nt = false;
    bool interaction_off = false;
    bool force_reboot = false;
    bool own_reboot = false;
    bool uninstall = false;
    bool repair = false;
};

// Runs the entries of a package: a Windows Installer package inside this process, a program as a child process.
// Every run appends one record to the result file and writes log lines.
class ProductInstaller {
public:
    ProductInstaller() = default;
    ProductInstaller(const ProductInstaller&) = delete;
    ProductInstaller& operator=(const ProductInstaller&) = delete;
    virtual ~ProductInstaller() = default;

    // The extraction folder, which holds each entry as name\name.
    void SetFolder(const std::string& folder);
    void SetFolderW(const std::wstring& folder);
    const std::string& Folder() const { return folder_; }
    const std::wstring& FolderW() const { return folder_wide_; }

    // A log is attached once; a later call changes nothing.
    void SetLog(const InstallLog* log) {
        if (!log_) log_ = log;
    }
    void SetOptions(const PackageOptions* options) { options_ = options; }
    void SetUi(const LauncherUi& ui) { ui_ = ui; }

    EntryOutcome InstallEntry(const EntryRun& run, RunFlags& flags);
    EntryOutcome RunExecutable(const std::string& name, const std::string& arguments, bool is_engine, bool is_nt,
                               RunFlags& flags);
    EntryOutcome InstallMsi(const EntryRun& run, RunFlags& flags);

    // The result file in the extraction folder.
    std::string ResultFilePath() const;
    void AppendResult(uint32_t kind, const std::string& name, int32_t result, bool is_package) const;
    std::optional<std::vector<package_contract::ResultRecord>> ReadResults() const;

private:
    void LogMessage(int message, const std::string& argument) const;
    void SetProgressText(UINT status, UINT detail) const;

    const InstallLog* log_ = nullptr;
    std::string folder_;
    std::wstring folder_wide_;
    const PackageOptions* options_ = nullptr;
    LauncherUi ui_;
};

// The product code of a package; otherwise the failing Windows Installer result.
UINT GetMsiProductCode(const std::string& package_path, std::string& product_code);

// The product code as the Windows Installer names it under `Installer\Products` (package_contract::PackProductCode);
// nothing when the text is not a GUID.
std::optional<std::string> PackGuid(std::string_view product_code);

// Makes a repair find its package under the file name it now has: sets "PackageName" in the product's source lists.
void SetSourceListPackageName(const std::string& package_path);

// True when the file system makes no short names, so that paths are passed long.
bool ShortNamesDisabled();

// `path` in short form when the file system gives one within MAX_PATH, else unchanged.
std::string ShortFormUnlessDisabled(const std::string& path, bool short_names_disabled);

// A program entry runs under "_" and its name, so that a second run (after a reboot) does not start a file that a
// product left under the entry's own name. Where the renamed file is the only one left, it is run again.
std::string ProgramPathForRun(const std::string& folder, const std::string& name);

}  // namespace installer
