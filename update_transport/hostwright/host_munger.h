// The converter between a clear listing and a coded host file.
#pragma once

#include <string>
#include <string_view>

#include "update_transport/host_file/cipher.h"

namespace transport {

class CHostMunger {
public:
    enum class Mode { Code, Decode };

    // Neither before nor after conversion may a line be longer.
    static constexpr size_t kLongestLine = 4093;

    void SetMode(Mode mode) { mode_ = mode; }
    void SetInput(std::string path) { input_ = std::move(path); }
    void SetOutput(std::string path) { output_ = std::move(path); }

    // A failure leaves an existing output file as it was.
    bool Run() const;

private:
    std::string ConvertLine(const std::string& text) const;
    std::string CodeToken(std::string_view token) const;

    Mode mode_ = Mode::Code;
    std::string input_ = "TIDEWEL.TXT";
    std::string output_ = "TIDEWEL.HST";
    CCipherString cipher_;
};

// The switches are -I <input>, -O <output> and -U, which decodes. Others are passed over.
bool RunHostMunger(const std::string& command_line);

}  // namespace transport
