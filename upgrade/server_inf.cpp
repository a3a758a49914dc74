#include "upgrade/server_inf.h"

#include <utility>

#include "win32/text.h"

namespace upgrade {
namespace {

constexpr std::string_view kSection = "ServerDirectories";
constexpr std::string_view kClientFolder = "Clt-Inst";

}  // namespace

std::string ServerInfRewrite::Line(std::string line) {
    if (line.ends_with('\r')) line.pop_back();
    const size_t close = line.starts_with('[') ? line.find(']', 1) : std::string::npos;
    if (close != std::string::npos) {
        const std::string name = line.substr(1, close - 1);
        in_server_directories_ = win32::EqualsIgnoreCase(name, kSection);
        if (in_server_directories_) findings_.push_back(win32::Format("Group Found: %s", name.c_str()));
    } else if (in_server_directories_ && win32::EqualsIgnoreCase(line, kClientFolder)) {
        line += "\\Win32";
        findings_.push_back(win32::Format("Clt-Inst Found: Changed to %s", line.c_str()));
    }
    return line + "\r\n";
}

std::string ServerInfRewrite::Feed(std::string_view block) {
    std::string out;
    for (size_t end; (end = block.find('\n')) != std::string_view::npos; block.remove_prefix(end + 1)) {
        carried_.append(block.substr(0, end));
        out += Line(std::exchange(carried_, {}));
    }
    carried_.append(block);
    return out;
}

std::string ServerInfRewrite::Finish() { return carried_.empty() ? std::string() : Line(std::exchange(carried_, {})); }

}  // namespace upgrade
