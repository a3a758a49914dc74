#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The installer's log: one line per event, stamped with the local date and time. A run that resumes after a reboot
// finds the same file again through the state value "Log", so one package has one log across reboots. Lines are
// UTF-16 on the NT family and ANSI on Windows 9x. Every line opens and closes the file, so it can be read while the
// installer runs; nothing about the log is ever reported as an error.
namespace installer {

class InstallLog {
public:
    explicit InstallLog(bool utf16) : utf16_(utf16) {}
    virtual ~InstallLog() = default;

    // Opens the log at the "/l" path, or at the default path when there is none. A path that the state keeps from
    // before a reboot wins over both. False, and the log disabled, when the file cannot be made.
    bool Open(const std::optional<std::wstring>& path);
    bool OpenA(const std::optional<std::string>& path);

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }
    // Empty until the log is open.
    const std::string& FilePath() const { return path_; }

    // `format` is our own text with at most one "%s", which takes `argument`.
    void Write(const char* format, const std::optional<std::string>& argument = std::nullopt) const;
    void WriteMessage(int message, const std::optional<std::string>& argument = std::nullopt) const;
    void WriteLine(const std::string& text) const;

private:
    bool utf16_;
    bool enabled_ = true;
    std::string path_;
};

// "<program name>-<UTC year month day hour minute second, milliseconds in four digits>.log".
std::string DefaultLogName(const std::string& program_path, const SYSTEMTIME& utc);

// The date, a blank, the time and ": ", at most 63 characters.
std::string FormatLogStamp();

// `format` with its first "%s" replaced by `argument`, at most 1,023 characters.
std::string FillFormat(const std::string& format, const std::optional<std::string>& argument);

}  // namespace installer
