// Stands in for any control library: records the file name it was registered under, and reports a failure.
#include <windows.h>

#include "tests/outside/recording/recording.h"
#include "win32/module.h"
#include "win32/path.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" HRESULT WINAPI DllRegisterServer() {
    outside::Record(win32::FileNamePart(win32::ModulePath(reinterpret_cast<HMODULE>(&__ImageBase))));
    return E_FAIL;
}
