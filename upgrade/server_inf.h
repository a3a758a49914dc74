#pragma once

#include <string>
#include <string_view>
#include <vector>

// The server-install description "Server.Inf" that the predecessor's server installation leaves: its client folder
// "Clt-Inst" in the section "[ServerDirectories]" moves to "Clt-Inst\Win32". The text is fed block by block and
// comes out line by line, each ended with CR LF.
namespace upgrade {

class COldsweepApp;

// On a server installation in `folder` ("Server.Inf", "QrnSetup" and "Clt-Inst\Win95" there), rewrites "Server.Inf"
// through "$Server$.Inf". It is replaced only by a rewrite that was read and written whole.
void RewriteServerInf(COldsweepApp& app, const std::string& folder);

class ServerInfRewrite {
public:
    // The lines that the block completes, rewritten.
    std::string Feed(std::string_view block);
    // The last line, when the text did not end with a line feed.
    std::string Finish();

    // What was found, for the log, since the last call.
    std::vector<std::string> TakeFindings() { return std::move(findings_); }

private:
    std::string Line(std::string line);

    std::string carried_;
    bool in_server_directories_ = false;
    std::vector<std::string> findings_;
};

}  // namespace upgrade
