// A program that carries the offset resources and extracts its own package, as the installer does:
//   package_probe FOLDER [9x]
// It copies every entry for this platform into FOLDER (which must exist) and prints one line per entry: its index,
// its name and "extracted", "failed" or "skipped". Exit code 0, or 2 for a damaged table, 3 without options.
#include <windows.h>

#include <cstdio>

#include "installer/package/package_file.h"
#include "win32/module.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const bool is_nt = !(argc > 2 && std::string(argv[2]) == "9x");
    installer::PackageFile package(win32::ModulePath(), installer::ReadPackageLocation(), argv[1]);
    installer::PackageOptions options{};
    uint32_t length = sizeof options;
    if (package.IsDamaged()) return 2;
    if (!package.CopyOptions(&options, length)) return 3;
    package.StartExtraction(is_nt, false);
    for (uint32_t i = 0; i < package.EntryCount(); ++i) {
        const installer::TocEntry& entry = package.Entries()[i];
        const char* state = "skipped";
        if (installer::IsSelected(entry, is_nt, false)) state = package.WaitForEntry(i) ? "extracted" : "failed";
        std::printf("%u %s %s\n", i, entry.NameA().c_str(), state);
    }
    return 0;
}
