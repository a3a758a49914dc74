#include "tests/outside/recording/recording.h"

#include "win32/file.h"

namespace outside {
namespace {

constexpr char kCallsFile[] = "C:\\recorded calls.txt";

}  // namespace

void Record(const std::string& call) {
    const auto file = win32::File::Open(kCallsFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    if (file) file->Write(call + '\n');
}

std::string Setting(const char* name) {
    char value[MAX_PATH] = "";
    GetEnvironmentVariableA(name, value, sizeof value);
    return value;
}

Recording::Recording() { DeleteFileA(kCallsFile); }

Recording::~Recording() {
    for (const std::string& name : settings_) SetEnvironmentVariableA(name.c_str(), nullptr);
}

void Recording::Set(const char* name, const std::string& value) {
    settings_.emplace_back(name);
    SetEnvironmentVariableA(name, value.c_str());
}

std::vector<std::string> Recording::Calls() const {
    const std::string text = win32::ReadWholeFile(kCallsFile).value_or("");
    std::vector<std::string> calls;
    for (size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        calls.push_back(text.substr(start, end - start));
    }
    return calls;
}

}  // namespace outside
