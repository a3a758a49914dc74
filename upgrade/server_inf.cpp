#include "upgrade/server_inf.h"

#include <windows.h>

#include <cstdint>
#include <utility>

#include "upgrade/oldsweep_app.h"
#include "upgrade/paths.h"
#include "win32/draft.h"
#include "win32/file.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr std::string_view kSection = "ServerDirectories";
constexpr std::string_view kClientFolder = "Clt-Inst";
// The rewrite holds one block and one line at a time.
constexpr DWORD kBlockSize = 8192;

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

void RewriteServerInf(COldsweepApp& app, const std::string& folder) {
    const std::string source_path = folder + "\\Server.Inf";
    const std::string target_path = folder + "\\$Server$.Inf";
    if (!FileExists(source_path) || !DirectoryExists(folder + "\\QrnSetup") ||
        !DirectoryExists(folder + "\\Clt-Inst\\Win95")) {
        return;
    }
    app.OswLog("Server install over remote FLPG server installation -- need to handle Clt-Inst");
    // The rewrite is a draft with the old file's access list, which takes its place whole or is deleted.
    auto target = win32::Draft::Named(source_path, target_path);
    bool whole = false;
    {
        const auto source =
            win32::File::Open(source_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        if (!source || !target) return;
        app.OswLog(win32::Format("Src: %s, Tgt: %s opened successfully.", source_path.c_str(), target_path.c_str()));
        const auto size = source->Size();
        whole = size && *size > 0;
        ServerInfRewrite rewrite;
        std::string block(kBlockSize, '\0');
        const auto write = [&](const std::string& text) {
            whole = target->Write(text) && whole;
            for (const std::string& finding : rewrite.TakeFindings()) app.OswLog(finding);
        };
        uint64_t total = 0;
        while (whole) {
            const auto count = source->Read(block.data(), kBlockSize);
            if (!count) whole = false;
            if (!count || *count == 0) break;
            total += *count;
            write(rewrite.Feed(std::string_view(block.data(), *count)));
        }
        write(rewrite.Finish());
        whole = whole && size && total == *size;
    }
    if (whole && target->Replace()) app.OswLog("Copied new Server.Inf over old");
}

}  // namespace upgrade
