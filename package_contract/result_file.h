#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The result file "sp_reslt.dat" in the extraction folder: one record per entry run, appended by the installer and
// read by its Rollback round and by the result-text action. Little-endian, no alignment, no terminating NULs:
//
//   count   u32   number of records that follow
//   then, per record:
//   kind    u32   the round a package ran in; 0 for the Windows Installer engine, 2 for every other program
//   result  i32   the package's result after the reboot adjustment, or the program's exit code (-1: not started)
//   package u8    1 for a Windows Installer package, 0 for a program
//   L1      u32   byte length of the base name, at most 511
//   base    L1    the entry's file name without its extension, ANSI code page
//   L2      u32   byte length of the file name, at most 259
//   file    L2    the entry's file name, ANSI code page
namespace package_contract {

inline constexpr char kResultFileName[] = "sp_reslt.dat";

// The longest texts a record holds, so that each fits a slot of 512 or 260 characters with its NUL.
inline constexpr size_t kMaxBaseNameBytes = 511;
inline constexpr size_t kMaxFileNameBytes = 259;

// The bytes of a record without its two texts.
inline constexpr size_t kResultRecordFixedBytes = 17;

inline constexpr uint32_t kEngineRecordKind = 0;
inline constexpr uint32_t kProgramRecordKind = 2;

struct ResultRecord {
    uint32_t kind = 0;
    int32_t result = 0;
    bool is_package = false;
    std::string base_name;
    std::string file_name;

    bool operator==(const ResultRecord&) const = default;
};

// The record of one run of the entry `entry_name`, its texts shortened to what a record holds.
ResultRecord MakeResultRecord(uint32_t kind, std::string_view entry_name, int32_t result, bool is_package);

// The bytes of one record as it stands in the file.
std::string EncodeResultRecord(const ResultRecord& record);

// Every record that the count announces, or nothing when one of them is cut short or has a text longer than its
// slot. Bytes after the last announced record are ignored.
std::optional<std::vector<ResultRecord>> DecodeResultFile(std::string_view bytes);

// Adds a record to the file at `path`, creating the file. The record goes in after the last counted one and only
// then the count, so a write cut short costs this record alone. False when nothing was added, also when the file
// is damaged.
bool AppendResultRecord(const std::string& path, const ResultRecord& record);

// The records of the file at `path`, as DecodeResultFile; nothing when it cannot be read. The file is opened without
// sharing.
std::optional<std::vector<ResultRecord>> ReadResultFile(const std::string& path);
// The same for a UTF-16 path, as the custom actions have it.
std::optional<std::vector<ResultRecord>> ReadResultFile(const std::wstring& path);

}  // namespace package_contract
