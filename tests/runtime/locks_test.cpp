// The compiler runtime's locks in the files that run on Windows 9x, where CreateSemaphoreW only answers NULL.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/image.h"
#include "tests/support/programs.h"
#include "tests/support/test.h"

TEST_CASE("every file that runs on Windows 9x makes its runtime's semaphores with CreateSemaphoreA") {
    const test::Names files = {"Trellex.exe",   "Actkit.dll",     "Statuskit.dll", "Oldsweep.dll",
                               "LANFETCH.DLL",  "Hostwright.dll", "Comkick.exe",   "Ocxfix.exe",
                               "Zezudavav.exe", "Tidyaway.exe",   "Defpull.exe"};
    for (const std::string& file : files) {
        CAPTURE(file);
        const std::vector<test::Import> imports = test::ImageFile(test::DistPath(file)).Imports();
        const auto imported = [&](const std::string& function) {
            return std::any_of(imports.begin(), imports.end(), [&](const test::Import& import) {
                return import.library == "KERNEL32.DLL" && import.function == function;
            });
        };
        CHECK_FALSE(imported("CreateSemaphoreW"));
        CHECK(imported("CreateSemaphoreA"));
    }
}

TEST_CASE("a library that runs on Windows 9x closes its runtime's semaphores when it is unloaded") {
    // The stand-in for the library that Oldsweep imports stays loaded: what it leaves open is not Oldsweep's.
    const test::LoadedLibrary isoform("Isoform.dll");
    for (const std::string& library :
         test::Names{"Actkit.dll", "Statuskit.dll", "Oldsweep.dll", "LANFETCH.DLL", "Hostwright.dll"}) {
        CAPTURE(library);
        // Wine opens some handles of its own at the first load.
        { const test::LoadedLibrary first(test::DistPath(library)); }
        const int handles = test::OpenHandleCount();
        for (int load = 0; load < 3; ++load) {
            const test::LoadedLibrary again(test::DistPath(library));
        }
        CHECK((GetModuleHandleA(library.c_str()) == nullptr));
        CHECK(test::OpenHandleCount() == handles);
    }
}
