#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "upgrade/oldsweep.h"
#include "win32/file.h"

namespace upgrade {

// The library's log: the file "Osw.Log" in the folder that "OswLogPath" under HKLM\Software\Veltrano names, made
// unique there at load, and the caller's rich-edit window. Lines carry no time stamp.
class OswLog {
public:
    // Opens the log file, or leaves the log off when it cannot. Never fails.
    void Start();
    void Stop();

    // Writes one line, ending it with CR LF unless it ends with a line feed. Always answers 1.
    int Write(std::string text, bool bold = false);

    // The caller's MFC rich-edit control object, or null.
    void SetTraceWindow(const void* control) { trace_control_ = control; }
    // Empty when no log file is written.
    const std::string& FilePath() const { return path_; }

private:
    // The control's window as its object names it now; null when the object cannot be read or names no window.
    HWND TraceWindow() const;
    void ShowInTraceWindow(const std::string& text, bool bold) const;
    void WriteToFile(const std::string& text);

    const void* trace_control_ = nullptr;
    std::string path_;
    bool off_ = true;
    std::optional<win32::File> file_;
    DWORD commit_per_line_ = 0;
};

// An export or step that writes its entry line in bold, and "<entry> returned <result>" on its way out.
class LoggedStep {
public:
    LoggedStep(OswLog& log, std::string entry);

    int Return(int result) const;
    const std::string& Entry() const { return entry_; }

private:
    OswLog& log_;
    std::string entry_;
};

}  // namespace upgrade
