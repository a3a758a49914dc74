#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Message boxes and log lines address their texts by message id, which maps to a string of the program's string
// table. The dialogs load some strings by string id directly.
namespace installer {

// Message ids.
enum Message : int {
    kMessageNotAdministrator = 0,
    kMessageCaption = 1,
    kMessageInterrupted = 2,
    kMessageEngineTooOld = 3,
    kMessageStartedInstall = 5,
    kMessageInstallFailed = 6,
    kMessageInstallDone = 7,
    kMessageInstallDoneReboot = 8,
    kMessageUserCancelled = 9,
    kMessageStartOfPackage = 12,
    kMessageEndOfPackage = 13,
    kMessageInstallError = 15,
    kMessageNoDiskSpace = 17,
    kMessageUsageCaption = 18,
    kMessageUsageSynopsis = 19,
    kMessageUsageLast = 25,
    kMessageBadSwitch = 27,
    kMessageUnsupportedWindows = 29,
};

inline constexpr int kNoMessage = -1;

// The module that strings and dialog templates are loaded from. WinMain sets it first thing.
void SetProgramInstance(HINSTANCE instance);
HINSTANCE ProgramInstance();

// The string id of a message, 0 for none (message 14 and any id outside 0 to 29).
UINT MessageStringId(int message);

// The text of a message, at most `capacity` - 1 characters; nothing when the message has no text.
std::optional<std::string> LoadMessageText(int message, size_t capacity = 1024);

// A string of the string table by its id, at most `capacity` - 1 characters; empty when there is none.
std::string LoadProgramString(UINT string_id, size_t capacity = 1024);

}  // namespace installer
