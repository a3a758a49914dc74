// Builds a solution package on the command line:
//   Packer PROGRAM OUTPUT [/set:FIELD=VALUE]... [/file:FLAGS:NAME:PATH[:PRODUCTCODE]]...
// PROGRAM is the installer (or any program with the three zeroed offset resources). FLAGS is the entry's flags in
// hexadecimal. FIELD is a numeric field of the options block (UiLevel, LogMode, RebootPolicy, PromptBeforeReboot,
// RebootOnlyIfNeeded, RebootAtEnd, ShowCancelReboot, ForceAppsClosed, RebootCountdown, RollbackAllowed,
// RebootBeforeRollback, AdminRequired, InteractionRound, ProductCount, EngineForNT, EngineFor9x) or one of its texts
// (UserName, CompanyName, SolutionName, HelpLink). Options not set are those of test::DefaultOptions.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/package_builder.h"
#include "win32/text.h"

namespace {

bool SetText(wchar_t (&field)[installer::kOptionTextLength], const std::string& value) {
    const std::wstring text = win32::ToWide(value);
    if (text.size() >= installer::kOptionTextLength) return false;
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), text.size() * sizeof(wchar_t));
    return true;
}

bool SetOption(installer::PackageOptions& options, const std::string& field, const std::string& value) {
    const auto number = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    const auto flag = static_cast<uint8_t>(number != 0);
    if (field == "UiLevel") return options.UiLevel = number, true;
    if (field == "LogMode") return options.LogMode = number, true;
    if (field == "RebootPolicy") return options.RebootPolicy = number, true;
    if (field == "PromptBeforeReboot") return options.PromptBeforeReboot = number, true;
    if (field == "RebootOnlyIfNeeded") return options.RebootOnlyIfNeeded = flag, true;
    if (field == "RebootAtEnd") return options.RebootAtEnd = flag, true;
    if (field == "ShowCancelReboot") return options.ShowCancelReboot = flag, true;
    if (field == "ForceAppsClosed") return options.ForceAppsClosed = flag, true;
    if (field == "RebootCountdown") return options.RebootCountdown = number, true;
    if (field == "RollbackAllowed") return options.RollbackAllowed = flag, true;
    if (field == "RebootBeforeRollback") return options.RebootBeforeRollback = flag, true;
    if (field == "AdminRequired") return options.AdminRequired = flag, true;
    if (field == "InteractionRound") return options.InteractionRound = flag, true;
    if (field == "ProductCount") return options.ProductCount = number, true;
    if (field == "EngineForNT") return options.EngineForNT = flag, true;
    if (field == "EngineFor9x") return options.EngineFor9x = flag, true;
    if (field == "UserName") return SetText(options.UserName, value);
    if (field == "CompanyName") return SetText(options.CompanyName, value);
    if (field == "SolutionName") return SetText(options.SolutionName, value);
    if (field == "HelpLink") return SetText(options.HelpLink, value);
    return false;
}

// FLAGS:NAME:PATH[:PRODUCTCODE], where PATH may hold the colon of a drive.
bool AddFile(test::PackageBuilder& builder, const std::string& entry) {
    const size_t first = entry.find(':');
    const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) return false;
    test::PayloadFile file;
    file.flags = static_cast<uint32_t>(std::strtoul(entry.substr(0, first).c_str(), nullptr, 16));
    file.name = win32::ToWide(entry.substr(first + 1, second - first - 1));
    std::string path = entry.substr(second + 1);
    const size_t brace = path.rfind(":{");
    if (brace != std::string::npos) {
        file.product_code = win32::ToWide(path.substr(brace + 1));
        path.resize(brace);
    }
    file.source = path;
    builder.Add(std::move(file));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: Packer PROGRAM OUTPUT [/set:FIELD=VALUE]... [/file:FLAGS:NAME:PATH[:CODE]]...\n");
        return 2;
    }
    test::PackageBuilder builder;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        bool ok = false;
        if (argument.starts_with("/set:") && equals != std::string::npos) {
            ok = SetOption(builder.options, argument.substr(5, equals - 5), argument.substr(equals + 1));
        } else if (argument.starts_with("/file:")) {
            ok = AddFile(builder, argument.substr(6));
        }
        if (!ok) {
            std::fprintf(stderr, "Packer: cannot use %s\n", argument.c_str());
            return 2;
        }
    }
    std::string error;
    if (!builder.Write(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "Packer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
