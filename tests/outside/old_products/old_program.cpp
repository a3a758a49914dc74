// Stands in for the programs of an old installation: its main program, its uninstaller and its remover.
//
//   old_program /window CLASS TITLE   shows a top-level window of that class and title until it is closed.
//   old_program [anything else]       acts as an uninstaller: when OSW_OLD_PROGRAM_RECORD names a file, it appends
//                                     "<working folder>|<command line>" to it; when OSW_OLD_PROGRAM_SCRIPT names a
//                                     file, it carries out its lines, each a verb and its arguments split by tabs:
//       delete PATH                   deletes a file
//       deltree PATH                  removes a folder with all in it
//       delkey KEY                    deletes a key of HKEY_LOCAL_MACHINE with all below it
//       delvalue KEY NAME             deletes a value of HKEY_LOCAL_MACHINE
//       setdword KEY NAME NUMBER      writes a REG_DWORD value of HKEY_LOCAL_MACHINE
//       keyaccess KEY LIST            gives a key of HKEY_LOCAL_MACHINE the access list LIST (in SDDL)
//       reboot-delete PATH            asks Windows to delete the file at the next start
//       reboot-move SOURCE TARGET     asks Windows to put the file at TARGET at the next start
//       append PATH TEXT              appends the text and a line end to a file, as a Windows 9x setup adds to
//                                     WININIT.INI
//       exit CODE                     ends with that exit code
#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "win32/file.h"
#include "win32/folder.h"
#include "win32/registry.h"

namespace {

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? std::string(value, length) : std::string();
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(line.substr(start, at - start));
    }
    parts.push_back(line.substr(start));
    return parts;
}

void Record(const std::string& file) {
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    std::string text = win32::ReadWholeFile(file).value_or("");
    text += std::string(folder) + '|' + GetCommandLineA() + "\r\n";
    win32::WriteWholeFile(file, text);
}

void PutKeyAccessList(const std::string& path, const std::string& list) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(list.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return;
    }
    if (const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, path, WRITE_DAC)) {
        RegSetKeySecurity(key->Get(), DACL_SECURITY_INFORMATION, descriptor);
    }
    LocalFree(descriptor);
}

// Answers the exit code that a line asks for, if any.
std::optional<int> Carry(const std::vector<std::string>& words) {
    const std::string& verb = words[0];
    const auto arg = [&](size_t index) { return index < words.size() ? words[index] : std::string(); };
    if (verb == "delete") DeleteFileA(arg(1).c_str());
    if (verb == "deltree") win32::RemoveTree(arg(1));
    if (verb == "delkey") win32::DeleteKeyTree(HKEY_LOCAL_MACHINE, arg(1));
    if (verb == "delvalue") {
        if (const auto key = win32::Key::Open(HKEY_LOCAL_MACHINE, arg(1), KEY_SET_VALUE))
            key->DeleteValue(arg(2).c_str());
    }
    if (verb == "setdword") {
        if (const auto key = win32::Key::Create(HKEY_LOCAL_MACHINE, arg(1))) {
            key->WriteDword(arg(2).c_str(), std::strtoul(arg(3).c_str(), nullptr, 10));
        }
    }
    if (verb == "keyaccess") PutKeyAccessList(arg(1), arg(2));
    if (verb == "reboot-delete") MoveFileExA(arg(1).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (verb == "reboot-move") {
        MoveFileExA(arg(1).c_str(), arg(2).c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    }
    if (verb == "append") {
        win32::WriteWholeFile(arg(1), win32::ReadWholeFile(arg(1)).value_or("") + arg(2) + "\r\n");
    }
    if (verb == "exit") return std::atoi(arg(1).c_str());
    return std::nullopt;
}

int RunScript(const std::string& file) {
    const std::string text = win32::ReadWholeFile(file).value_or("");
    for (std::string line : Split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (const auto code = Carry(Split(line, '\t'))) return *code;
    }
    return 0;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wparam, lparam);
}

int ShowWindowUntilClosed(const char* class_name, const char* title) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = class_name;
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassA(&window_class)) return 2;
    const HWND window = CreateWindowExA(0, class_name, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 120,
                                        nullptr, nullptr, window_class.hInstance, nullptr);
    if (!window) return 3;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "/window") return ShowWindowUntilClosed(argv[2], argv[3]);
    if (const std::string record = Environment("OSW_OLD_PROGRAM_RECORD"); !record.empty()) Record(record);
    if (const std::string script = Environment("OSW_OLD_PROGRAM_SCRIPT"); !script.empty()) return RunScript(script);
    return 0;
}
