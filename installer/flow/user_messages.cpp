#include "installer/flow/user_messages.h"

#include "installer/messages/message_table.h"
#include "win32/module.h"
#include "win32/path.h"

namespace installer {
namespace {

constexpr size_t kTextCapacity = 1024;
constexpr size_t kCaptionCapacity = 128;
constexpr size_t kUsagePartCapacity = 256;

}  // namespace

int ShowMessage(int message, UINT style, const PackageOptions* options) {
    if (options && options->UiLevel <= kUiBasic) return IDYES;
    const std::string text = LoadMessageText(message, kTextCapacity).value_or("");
    const std::string caption = LoadMessageText(kMessageCaption, kCaptionCapacity).value_or("");
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), style | MB_SETFOREGROUND);
}

void ReportError(int message, UINT style, const PackageOptions* options, const InstallLog* log) {
    ShowMessage(message, style, options);
    if (log) log->WriteMessage(message);
}

void ShowUsage(int message) {
    std::string text;
    if (message != kNoMessage) text = LoadMessageText(message, kUsagePartCapacity).value_or("") + "\n\n";
    text += win32::FileNamePart(win32::ModulePath());
    text += LoadMessageText(kMessageUsageSynopsis, kUsagePartCapacity).value_or("") + "\n\n";
    for (int line = kMessageUsageSynopsis + 1; line <= kMessageUsageLast; ++line) {
        text += LoadMessageText(line, kUsagePartCapacity).value_or("") + "\n";
    }
    const std::string caption = LoadMessageText(kMessageUsageCaption, kCaptionCapacity).value_or("");
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

}  // namespace installer
