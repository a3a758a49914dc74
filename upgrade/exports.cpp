// The exports of the product records, detection, version reports and settings. Each checks its arguments, calls one
// operation and answers its documented code.
#include "upgrade/config_options.h"
#include "upgrade/detection.h"
#include "upgrade/oldsweep.h"
#include "upgrade/oldsweep_app.h"
#include "upgrade/version_info.h"

using upgrade::COldsweepApp;
using upgrade::WithApp;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        win32::NoThrow([&] {
            auto* app = new COldsweepApp(instance);
            upgrade::SetTheApp(app);
            app->InitInstance();
        });
    }
    if (reason == DLL_PROCESS_DETACH && upgrade::TheApp()) {
        COldsweepApp* app = upgrade::TheApp();
        win32::NoThrow([&] { app->ExitInstance(); });
        upgrade::SetTheApp(nullptr);
        delete app;
    }
    return TRUE;
}

int WINAPI GetProductType(int index) {
    return WithApp(0, [&](COldsweepApp& app) { return app.GetProductType(index); });
}

DWORD WINAPI GetProductFlags(int index) {
    return WithApp(DWORD{0}, [&](COldsweepApp& app) { return app.GetProductFlags(index); });
}

int WINAPI GetProductPath1(int index, char* buffer, DWORD size) {
    return WithApp(0, [&](COldsweepApp& app) { return app.GetProductPath(index, false, buffer, size); });
}

int WINAPI GetProductPath2(int index, char* buffer, DWORD size) {
    return WithApp(0, [&](COldsweepApp& app) { return app.GetProductPath(index, true, buffer, size); });
}

int WINAPI GetProductDetailString(int index, int line, char* buffer) {
    return WithApp(0, [&](COldsweepApp& app) { return app.GetProductDetailString(index, line, buffer); });
}

int WINAPI IsUninstallSupported(int index) {
    return WithApp(0, [&](COldsweepApp& app) { return app.IsUninstallSupported(index); });
}

int WINAPI SetNewTargetPath(const char* path) {
    return WithApp(0, [&](COldsweepApp& app) { return app.SetNewTargetPath(path); });
}

void WINAPI SetPTRACE(const void* rich_edit_control) {
    WithApp(0, [&](COldsweepApp& app) {
        app.log.SetTraceWindow(rich_edit_control);
        return 0;
    });
}

int WINAPI DetectInstallations() {
    return WithApp(0, [](COldsweepApp& app) { return upgrade::DetectInstallations(app); });
}

int WINAPI ExamineVersionInfo(const char* folder, int kind) {
    return WithApp(0, [&](COldsweepApp& app) { return upgrade::ExamineVersionInfo(app, folder ? folder : "", kind); });
}

int WINAPI RestoreConfigOptions(int index, const char* new_target_path) {
    return WithApp(int{OSW_RESTORE_BAD_INDEX},
                   [&](COldsweepApp& app) { return upgrade::RestoreConfigOptions(app, index, new_target_path); });
}
