#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The progress of an unfinished package run, kept in one key of the current user so that a run cut by a reboot goes
// on where it stopped. The key exists only while a run is unfinished. Each function opens and closes the key.
namespace installer {

inline constexpr char kStateKey[] = "Software\\Veltrano\\Trellex";

inline constexpr char kRoundValue[] = "Round";            // DWORD: the current round; present while a run is unfinished
inline constexpr char kStepValue[] = "Step";              // DWORD: the next table entry to look at within the round
inline constexpr char kInstallingValue[] = "Installing";  // DWORD 1 while one entry is being installed
inline constexpr char kResumePreviousValue[] = "ResumePrevious";  // any DWORD: repeat the previous entry
inline constexpr char kResumeDelayValue[] = "ResumeDelay";        // DWORD milliseconds to wait at a resumed start
inline constexpr char kExtractDirValue[] = "ExtractDir";          // text: the extraction folder
inline constexpr char kLogValue[] = "Log";                        // text: the log file, kept across a reboot

// Both create the key when it is missing.
bool WriteStateDword(const char* name, DWORD value);
bool WriteStateString(const char* name, const std::string& text);

// Any value of exactly four bytes, whatever its type.
std::optional<DWORD> ReadStateDword(const char* name);
// A REG_SZ value that fits `capacity` characters with its terminator.
std::optional<std::string> ReadStateString(const char* name, size_t capacity = MAX_PATH);

// Deletes one value, or the whole key when `name` is null.
bool DeleteState(const char* name = nullptr);

// The extraction folder, kept in "ExtractDir" so that a run resumed after a reboot uses the same folder.
bool SaveExtractDir(const std::string& folder);
std::optional<std::string> LoadExtractDir();

}  // namespace installer
