// Detection of an older installation of the current product line, by its registry values, its install folder, its
// main program's file version and its uninstall registration.
#include "upgrade/detection.h"
#include "upgrade/paths.h"
#include "upgrade/registry_value.h"
#include "upgrade/version_info.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr char kInstalledAppsKey[] = "Software\\Veltrano\\InstalledApps";
constexpr char kQuarantineKey[] = "Software\\Veltrano\\Quorin AntiVirus\\Quarantine";
constexpr char kSuiteUninstallKey[] = "Software\\Veltrano\\Quorin Gearhall\\Uninstall\\Quorin AntiVirus";
constexpr char kWindowsUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorin AntiVirus";
constexpr char kSuiteValue[] = "Quorin Gearhall";

// What the registry and the disk told about the product.
struct Findings {
    bool found_version = false;
    bool found_path = false;
    bool path_exists = false;
    bool main_program_found = false;
    bool suite = false;
    bool found_quarantine_path = false;
    bool found_uninstall = false;
    ProductRecord record;

    bool ProductPresent() const {
        return found_version && found_path && path_exists && main_program_found && found_uninstall;
    }
};

const char* ExistsText(bool exists) { return exists ? "Exists" : "Doesn't Exist"; }

void ReadProductKey(OswLog& log, const char* key_path, Findings& findings) {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, key_path, KEY_READ);
    if (!key) {
        log.Write(win32::Format("No QRN key: %s", key_path));
        return;
    }
    log.Write(win32::Format("Found QRN key: %s", key_path));
    const auto stored = ReadLimitedValue(key->Get(), "CurrentVersion");
    if (!stored) {
        log.Write("No CurrentVersion Value");
        return;
    }
    findings.found_version = true;
    const VersionItem item{win32::Format("HKEY_LOCAL_MACHINE\\%s\\CurrentVersion", key_path),
                           StoredVersionValues(stored->bytes)};
    findings.record.versions.push_back(item);
    log.Write(win32::Format("Found CurrentVersion value: %d.%d.%d", static_cast<int>(item.values[0]),
                            static_cast<int>(item.values[1]), static_cast<int>(item.values[2])));
}

void ReadInstalledApps(OswLog& log, WindowsFamily family, Findings& findings) {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kInstalledAppsKey, KEY_READ);
    if (!key) {
        log.Write(win32::Format("No Veltrano Installed Apps key: %s", kInstalledAppsKey));
        return;
    }
    log.Write(win32::Format("Found Veltrano Installed Apps key: %s", kInstalledAppsKey));
    const bool nt = family == WindowsFamily::Nt;
    if (const auto folder = ReadLimitedText(key->Get(), nt ? "QRNNT" : "QRN95")) {
        findings.found_path = true;
        findings.record.path1 = *folder;
        findings.path_exists = DirectoryExists(*folder);
        log.Write(win32::Format("Found QRN path: %s(%s)", folder->c_str(), ExistsText(findings.path_exists)));
        findings.record.versions.push_back({nt ? "QRNWNT.EXE" : "QRNW32.EXE", {}});
    }
    if (findings.record.versions.size() == 2) {
        VersionItem& program = findings.record.versions[1];
        std::string path = findings.record.path1;
        AppendPath(path, program.name);
        findings.main_program_found = FileExists(path);
        if (findings.main_program_found) program.values = ReadFileVersion(path);
        log.Write(win32::Format("FileCheck: %s - %s(%s)", path.c_str(), ExistsText(findings.main_program_found),
                                VersionText(program.values).c_str()));
    }
    if (ReadLimitedValue(key->Get(), kSuiteValue)) {
        log.Write("Found Quorin Gearhall Value");
        findings.suite = true;
    } else {
        log.Write("No Quorin Gearhall Value");
    }
}

void ReadQuarantineKey(OswLog& log, Findings& findings) {
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, kQuarantineKey, KEY_READ);
    if (!key) {
        log.Write(win32::Format("No Quarantine key: %s", kQuarantineKey));
        return;
    }
    log.Write(win32::Format("Found Quarantine key: %s", kQuarantineKey));
    const auto folder = ReadLimitedText(key->Get(), "QuarantinePath");
    if (!folder) {
        log.Write("No QuarantinePath Value");
        return;
    }
    findings.found_quarantine_path = true;
    findings.record.path2 = *folder;
    log.Write(win32::Format("Found Quarantine path: %s", folder->c_str()));
}

void ReadUninstallKey(OswLog& log, Findings& findings) {
    const char* key_path = findings.suite ? kSuiteUninstallKey : kWindowsUninstallKey;
    const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, key_path, KEY_READ);
    if (!key) {
        log.Write(win32::Format("No Uninstall Key: %s", key_path));
        return;
    }
    log.Write(win32::Format("Found Uninstall Key: %s", key_path));
    const auto command = ReadLimitedText(key->Get(), "UninstallString");
    if (!command) {
        log.Write("No UninstallString value");
        return;
    }
    findings.found_uninstall = true;
    findings.record.uninstall_command = *command;
    log.Write(win32::Format("Found UninstallString value: %s", command->c_str()));
}

DWORD TypeOf(const Findings& findings) {
    const DWORD major = findings.record.versions[1].values[0];
    if (findings.found_quarantine_path && major > 5) return static_cast<DWORD>(ProductType::Qrn2000);
    if (findings.found_quarantine_path && major == 5) return static_cast<DWORD>(ProductType::Qrn5);
    return static_cast<DWORD>(ProductType::Qrn4);
}

DWORD RunningFlags(COldsweepApp& app, WindowsFamily family) {
    DWORD flags = 0;
    if (family == WindowsFamily::Nt) {
        if (WindowClassExists("qrn")) flags |= ProductFlags::kProgramRunning;
        if (app.processes.IsQuarantineConsoleRunning()) flags |= ProductFlags::kConsoleRunning;
    } else {
        if (app.processes.FindProcess("qrnw32.exe", true, true)) flags |= ProductFlags::kProgramRunning;
        if (app.processes.FindProcess("cageview.exe", false, true)) flags |= ProductFlags::kConsoleRunning;
    }
    return flags;
}

}  // namespace

int DetectQRN(COldsweepApp& app) {
    const LoggedStep step(app.log, "DetectQRN()");
    const WindowsFamily family = RunningFamily();
    Findings findings;
    ReadProductKey(app.log, family == WindowsFamily::Nt ? kQrnNtKey : kQrnKey, findings);
    ReadInstalledApps(app.log, family, findings);
    ReadQuarantineKey(app.log, findings);
    ReadUninstallKey(app.log, findings);
    if (!findings.ProductPresent()) return step.Return(0);

    findings.record.type = TypeOf(findings);
    findings.record.flags = (findings.suite ? ProductFlags::kUtilitySuite : 0) | RunningFlags(app, family);
    return step.Return(AddDetectedProduct(app, std::move(findings.record)));
}

}  // namespace upgrade
