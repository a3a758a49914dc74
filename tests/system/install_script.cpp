// Plays the new product's install script, run as a program entry of the solution package: it loads Oldsweep.dll and
// takes the one older installation that it finds through detect, convert, uninstall and restore. It ends with 0 only
// when every step answered as it should. JOURNEY_OLDSWEEP names the library and JOURNEY_PRODUCT the new product's
// folder; each step's answer is appended to the file JOURNEY_STEPS as "<step> <answer>".
#include <windows.h>

#include <string>

#include "upgrade/oldsweep.h"
#include "win32/file.h"
#include "win32/text.h"

namespace {

std::string Setting(const char* name) {
    char value[MAX_PATH] = "";
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? value : "";
}

template <typename Function>
Function* Export(HMODULE library, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int main() {
    const std::string product = Setting("JOURNEY_PRODUCT");
    const HMODULE library = LoadLibraryA(Setting("JOURNEY_OLDSWEEP").c_str());
    auto steps = win32::File::Open(Setting("JOURNEY_STEPS"), FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
    if (!library || !steps) return 2;

    bool good = true;
    const auto step = [&](const char* name, int answer, int expected) {
        steps->Write(win32::Format("%s %d\r\n", name, answer));
        good = good && answer == expected;
    };
    const char* const target = product.c_str();
    step("SetNewTargetPath", Export<decltype(SetNewTargetPath)>(library, "SetNewTargetPath")(target), 1);
    step("DetectInstallations", Export<decltype(DetectInstallations)>(library, "DetectInstallations")(), 1);
    if (good) {
        step("GetProductType", Export<decltype(GetProductType)>(library, "GetProductType")(0), OSW_PRODUCT_QRN5);
        step("ConvertQVBItems", Export<decltype(ConvertQVBItems)>(library, "ConvertQVBItems")(0, target),
             OSW_CONVERSION_DONE);
        step("UninstallProduct", Export<decltype(UninstallProduct)>(library, "UninstallProduct")(0, target),
             OSW_UNINSTALL_DONE);
    }
    if (good) {
        CreateDirectoryA(target, nullptr);
        step("RestoreConfigOptions", Export<decltype(RestoreConfigOptions)>(library, "RestoreConfigOptions")(0, target),
             OSW_RESTORE_DONE);
        step("CompleteQVBConversion", Export<decltype(CompleteQVBConversion)>(library, "CompleteQVBConversion")(target),
             OSW_CONVERSION_DONE);
        step("GetQVBCompletedItemCount",
             Export<decltype(GetQVBCompletedItemCount)>(library, "GetQVBCompletedItemCount")(), 2);
        step("DetectInstallations", Export<decltype(DetectInstallations)>(library, "DetectInstallations")(), 0);
    }
    FreeLibrary(library);
    return good ? 0 : 1;
}
