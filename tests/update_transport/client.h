#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/replaced_import.h"
#include "update_transport/lanfetch/lanfetch.h"
#include "win32/sync.h"

namespace test {

inline constexpr char kShare[] = "\\\\srv\\sh";

// Bytes in which no block is like the next.
std::string Pattern(size_t size);

// Plays the update client: it has LANFETCH.DLL loaded, a window, an empty share and a host file that names it.
class UpdateClient {
public:
    UpdateClient();
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;
    ~UpdateClient();

    void WriteHostFile(const std::string& access, const char* login = nullptr, const char* password = nullptr) const;
    static void Offer(const std::string& name, std::string_view bytes);

    int ConnectSynchronous() const { return connect(window, "Host0", TRUE, host_file.c_str()); }
    int ConnectAsynchronous() const { return connect(window, "Host0", FALSE, host_file.c_str()); }
    int Download(const std::string& name, DWORD id) const {
        return download(name.c_str(), id, destination.Path().c_str());
    }

    // Dispatches what is waiting.
    static void Pump();
    // The messages since the last call, each as "name wParam lParam".
    Names Messages();

    template <typename Function, typename Replacement>
    auto Replace(const char* name, Function* real, Replacement replacement) const {
        return ReplacedImport(library->Get(), name, real, std::move(replacement));
    }

    std::optional<LoadedLibrary> library{DistPath("LANFETCH.DLL")};
    decltype(SescConnect)* const connect = library->Export<decltype(SescConnect)>("SescConnect");
    decltype(SescDownloadFile)* const download = library->Export<decltype(SescDownloadFile)>("SescDownloadFile");
    int (*const cancel)() = library->Export<decltype(SescCancelOperation)>("SescCancelOperation");
    int (*const end)() = library->Export<decltype(SescEndSession)>("SescEndSession");
    int (*const state)() = library->Export<decltype(SescGetState)>("SescGetState");
    int (*const wait)() = library->Export<decltype(SescWaitForCompletion)>("SescWaitForCompletion");

    const TempFolder settings;
    const TempFolder destination;
    const std::string host_file = settings / "update.hst";
    HWND window = nullptr;
    // Runs inside the window procedure, for the library's messages and for WM_APP.
    std::function<void(UINT message)> on_message;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    Names messages_;
};

// Holds the worker inside a replaced call until the test opens it.
struct Gate {
    // Also posts WM_APP, so that the window procedure runs while the worker is held.
    void Hold(HWND window = nullptr) const {
        reached.Set();
        if (window) PostMessageA(window, WM_APP, 0, 0);
        open.Wait();
    }

    const win32::Event reached{win32::EventKind::ManualReset};
    const win32::Event open{win32::EventKind::ManualReset};
};

// Every read of a source file stops at the gate.
inline auto HoldReads(const UpdateClient& client, const Gate& gate) {
    return client.Replace("ReadFile", ReadFile, [&](auto... arguments) {
        if (!gate.open.Wait(0)) gate.Hold(client.window);
        return ReadFile(arguments...);
    });
}

}  // namespace test
