#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/package/package_format.h"
#include "installer/package/toc_entry.h"
#include "installer/package/toc_reader.h"
#include "win32/file.h"
#include "win32/sync.h"
#include "win32/thread.h"

namespace installer {

// Payload files are copied through one buffer of this size.
inline constexpr DWORD kChunkSize = 0x40000;

// While a payload file is copied it has this name in its subfolder; it gets its own name once it is complete.
inline constexpr char kPartialFileName[] = "sp_sfxtp.tmp";

// A solution package: its options, its table of contents, and the copying of its payload files into the extraction
// folder on a thread of its own. The Round/Step cursor over the entries is kept apart from it.
//
// The entries are read once, when the object is made, and do not change; only their run-time bits (Extracted,
// ExtractFailed) move, under a lock, and are read through `RunTimeBits` and `WaitForEntry`.
class PackageFile {
public:
    // Reads the table of contents of the package at `path`, found by `location` (nothing: the program's resources
    // were missing or 0, and nothing is read). `folder` is this run's extraction folder.
    PackageFile(std::string path, const std::optional<PackageLocation>& location, std::string folder);
    // Stops the extraction thread after the chunk it is copying, and waits for it.
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    // Copies the options block when the package brought one of at most `length` bytes; `length` becomes its size.
    // False when there is none (`length` becomes 0) or it is too long (`length` becomes its size).
    bool CopyOptions(void* buffer, uint32_t& length) const;

    // The table of contents cannot be trusted. Nothing may be extracted or run; the package has no entries.
    bool IsDamaged() const { return toc_.damaged; }

    const std::vector<TocEntry>& Entries() const { return toc_.entries; }
    uint32_t EntryCount() const { return static_cast<uint32_t>(toc_.entries.size()); }
    const std::string& ExtractionFolder() const { return folder_; }
    const std::string& Path() const { return path_; }

    // Starts copying every entry selected for this platform (IsSelected), in table order. True when the thread
    // signalled its start within 10 seconds.
    bool StartExtraction(bool is_nt, bool engine_needed);

    // Blocks until the entry is extracted or has failed; true when extracted. An entry that the extraction will never
    // reach (it was never started, or it ended) counts as failed, so this never waits for ever.
    bool WaitForEntry(uint32_t index);

    // The entry's Extracted and ExtractFailed bits at this moment.
    uint32_t RunTimeBits(uint32_t index) const;

    // The bytes of the selected entries; nothing when the table has no entries.
    std::optional<uint64_t> SumEntrySizes(bool is_nt, bool engine_needed) const;
    // True when the extraction folder's volume has more than three times those bytes free for this user.
    bool CheckDiskSpace(bool is_nt, bool engine_needed) const;

    void RemoveExtractionFolder() const;

private:
    void ExtractionThread();
    bool ExtractEntry(uint32_t index, const win32::File& package);
    bool CopyPayload(const TocEntry& entry, const win32::File& package, const std::string& partial,
                     const std::string& target);
    void Mark(uint32_t index, uint32_t bit);
    void Stop() const;
    bool Stopping() const { return stopping_; }

    std::string path_;
    std::string folder_;
    TableOfContents toc_;

    bool is_nt_ = false;
    bool engine_needed_ = false;
    std::vector<char> chunk_;  // used by the extraction thread alone

    mutable win32::CriticalSection extraction_lock_;
    std::vector<uint32_t> run_time_bits_;  // under extraction_lock_
    win32::Event entry_state_{win32::EventKind::ManualReset};
    win32::Event started_{win32::EventKind::ManualReset};
    // Asks the thread to stop before its next chunk. A flag, not an event: testing an event costs a round trip to
    // the Windows server, once for every chunk.
    mutable std::atomic<bool> stopping_ = false;
    std::optional<win32::Thread> thread_;
};

}  // namespace installer
