#include "tests/update_transport/client.h"

#include "update_transport/hostwright/hostwright.h"
#include "win32/folder.h"
#include "win32/path.h"

namespace test {
namespace {

constexpr char kShareFolder[] = "C:\\shares\\srv\\sh";

const char* MessageName(UINT message) {
    switch (message) {
        case 4025: return "connect";
        case 4026: return "error";
        case 4027: return "start";
        case 4028: return "progress";
        case 4029: return "done";
        case 4031: return "failed";
        default: return nullptr;
    }
}

}  // namespace

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

UpdateClient::UpdateClient() {
    REQUIRE(win32::CreateFolderChain(kShareFolder) == ERROR_SUCCESS);
    WriteHostFile(kShare);
    window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    REQUIRE((window != nullptr));
    SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG>(this));
    SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(WindowProcedure));
}

UpdateClient::~UpdateClient() {
    library.reset();
    DestroyWindow(window);
    win32::RemoveTree(kShareFolder);
}

void UpdateClient::WriteHostFile(const std::string& access, const char* login, const char* password) const {
    const LoadedLibrary hostwright(DistPath("Hostwright.dll"));
    REQUIRE(hostwright.Export<decltype(CreateSingleEntryHostFile)>("CreateSingleEntryHostFile")(
        HOST_TYPE_LAN, host_file.c_str(), "Office", "Cellar", access.c_str(), 0, 0, login, password));
}

void UpdateClient::Offer(const std::string& name, std::string_view bytes) {
    PutFile(win32::AppendPathPart(kShareFolder, name), bytes);
}

void UpdateClient::Pump() {
    for (MSG message; PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&message);
}

Names UpdateClient::Messages() {
    Pump();
    return std::exchange(messages_, {});
}

LRESULT CALLBACK UpdateClient::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* const client = reinterpret_cast<UpdateClient*>(GetWindowLongA(window, GWL_USERDATA));
    const char* const name = MessageName(message);
    if (!name && message != WM_APP) return DefWindowProcA(window, message, wparam, lparam);
    if (name) client->messages_.push_back(win32::Format("%s %d %ld", name, static_cast<int>(wparam), lparam));
    if (client->on_message) client->on_message(message);
    return 0;
}

}  // namespace test
