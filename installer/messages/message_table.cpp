#include "installer/messages/message_table.h"

#include <iterator>

namespace installer {
namespace {

HINSTANCE program_instance = nullptr;

// By message id. Message 4 maps to a string the table does not hold.
constexpr UINT kStringIds[] = {1,  2,  3,  4,  5,  6,  8,  9,  11, 12, 13, 14, 7,  15, 0,
                               17, 33, 32, 18, 19, 20, 21, 22, 23, 24, 25, 34, 35, 36, 39};

}  // namespace

void SetProgramInstance(HINSTANCE instance) { program_instance = instance; }

HINSTANCE ProgramInstance() { return program_instance; }

UINT MessageStringId(int message) {
    if (message < 0 || message >= static_cast<int>(std::size(kStringIds))) return 0;
    return kStringIds[message];
}

std::string LoadProgramString(UINT string_id, size_t capacity) {
    if (string_id == 0 || capacity == 0) return {};
    std::string text(capacity, '\0');
    const int length = LoadStringA(program_instance, string_id, text.data(), static_cast<int>(capacity));
    text.resize(length > 0 ? length : 0);
    return text;
}

std::optional<std::string> LoadMessageText(int message, size_t capacity) {
    std::string text = LoadProgramString(MessageStringId(message), capacity);
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace installer
