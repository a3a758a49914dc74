#include "installer/package/package_file.h"

#include <cstring>

#include "installer/package/extraction_folder.h"
#include "win32/folder.h"
#include "win32/path.h"

namespace installer {
namespace {

constexpr DWORD kStartPatience = 10'000;  // ms the starter waits for the thread to signal
constexpr DWORD kSettleTime = 1'000;      // ms the starter then gives the thread a head start
constexpr size_t kPathLimit = MAX_PATH;   // characters, the terminating NUL included

std::optional<win32::File> OpenPackageFile(const std::string& path) {
    return win32::File::Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

}  // namespace

PackageFile::PackageFile(std::string path, const std::optional<PackageLocation>& location, std::string folder)
    : path_(std::move(path)), folder_(std::move(folder)) {
    if (const auto package = location ? OpenPackageFile(path_) : std::nullopt) toc_ = ReadToc(*package, *location);
    run_time_bits_.assign(toc_.entries.size(), 0);
}

PackageFile::~PackageFile() { Stop(); }

void PackageFile::Stop() const {
    stopping_ = true;
    if (thread_) thread_->Wait();
}

bool PackageFile::CopyOptions(void* buffer, uint32_t& length) const {
    const auto size = static_cast<uint32_t>(toc_.options.size());
    if (size == 0 || size > length) {
        length = size;
        return false;
    }
    std::memcpy(buffer, toc_.options.data(), size);
    length = size;
    return true;
}

bool PackageFile::StartExtraction(bool is_nt, bool engine_needed) {
    if (thread_) return false;
    is_nt_ = is_nt;
    engine_needed_ = engine_needed;
    if (!started_ || !entry_state_) return false;
    thread_ = win32::Thread::Start([this] {
        started_.Set();
        ExtractionThread();
    });
    if (!thread_) return false;
    const bool signalled = started_.Wait(kStartPatience);
    Sleep(kSettleTime);
    return signalled;
}

void PackageFile::ExtractionThread() {
    const auto package = OpenPackageFile(path_);
    for (uint32_t i = 0; package && i < EntryCount() && !Stopping(); ++i) {
        if (IsSelected(toc_.entries[i], is_nt_, engine_needed_)) ExtractEntry(i, *package);
    }
    // Whatever the walk did not reach will never be extracted; a waiter must learn so.
    for (uint32_t i = 0; i < EntryCount(); ++i) {
        if (IsSelected(toc_.entries[i], is_nt_, engine_needed_) && RunTimeBits(i) == 0) {
            Mark(i, entry_flags::ExtractFailed);
        }
    }
}

bool PackageFile::ExtractEntry(uint32_t index, const win32::File& package) {
    const TocEntry& entry = toc_.entries[index];
    const std::string subfolder = win32::AppendPathPart(folder_, entry.NameA());
    const std::string target = win32::AppendPathPart(subfolder, entry.NameA());
    const std::string partial = win32::AppendPathPart(subfolder, kPartialFileName);
    const bool fits = !folder_.empty() && target.size() < kPathLimit && partial.size() < kPathLimit;
    if (!fits || win32::CreateFolderChain(subfolder) != ERROR_SUCCESS) {
        Mark(index, entry_flags::ExtractFailed);
        return false;
    }
    // A resumed run finds the files it extracted before the reboot; two entries of one name share one file.
    const bool ok =
        GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES || CopyPayload(entry, package, partial, target);
    if (!ok) DeleteFileA(partial.c_str());
    Mark(index, ok ? entry_flags::Extracted : entry_flags::ExtractFailed);
    return ok;
}

// Copies the payload under its partial name, and gives it its own name only once it is whole and flushed.
bool PackageFile::CopyPayload(const TocEntry& entry, const win32::File& package, const std::string& partial,
                              const std::string& target) {
    if (!package.Seek(entry.offset)) return false;
    bool ok = false;
    {
        const auto file = win32::File::Open(partial, GENERIC_WRITE, 0, CREATE_ALWAYS);
        if (!file) return false;
        if (chunk_.empty()) chunk_.resize(kChunkSize);
        ok = true;
        for (uint32_t remaining = entry.size; ok && remaining != 0;) {
            const DWORD count = remaining < kChunkSize ? remaining : kChunkSize;
            ok = !Stopping() && package.ReadExactly(chunk_.data(), count) && file->Write(chunk_.data(), count);
            remaining -= count;
        }
        ok = ok && file->Flush();
    }
    return ok && MoveFileA(partial.c_str(), target.c_str());
}

void PackageFile::Mark(uint32_t index, uint32_t bit) {
    const win32::Lock lock(extraction_lock_);
    if (run_time_bits_[index] == 0) run_time_bits_[index] = bit;
    entry_state_.Set();
}

uint32_t PackageFile::RunTimeBits(uint32_t index) const {
    const win32::Lock lock(extraction_lock_);
    return index < run_time_bits_.size() ? run_time_bits_[index] : 0;
}

bool PackageFile::WaitForEntry(uint32_t index) {
    if (index >= EntryCount()) return false;
    for (;;) {
        {
            const win32::Lock lock(extraction_lock_);
            entry_state_.Reset();
            if (const uint32_t bits = run_time_bits_[index]) return bits & entry_flags::Extracted;
        }
        if (!thread_) break;
        const HANDLE objects[] = {entry_state_.Get(), thread_->Get()};
        const DWORD woken = WaitForMultipleObjects(2, objects, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) continue;
        // The thread has ended, so every bit it was going to set is set.
        if (woken == WAIT_OBJECT_0 + 1 && RunTimeBits(index) != 0) return RunTimeBits(index) & entry_flags::Extracted;
        break;
    }
    Mark(index, entry_flags::ExtractFailed);
    return RunTimeBits(index) & entry_flags::Extracted;
}

std::optional<uint64_t> PackageFile::SumEntrySizes(bool is_nt, bool engine_needed) const {
    if (toc_.entries.empty()) return std::nullopt;
    uint64_t sum = 0;
    for (const TocEntry& entry : toc_.entries) {
        if (IsSelected(entry, is_nt, engine_needed)) sum += entry.size;
    }
    return sum;
}

bool PackageFile::CheckDiskSpace(bool is_nt, bool engine_needed) const {
    const auto sum = SumEntrySizes(is_nt, engine_needed);
    ULARGE_INTEGER available{}, total{}, free{};
    if (!sum || folder_.empty() || !GetDiskFreeSpaceExA(folder_.c_str(), &available, &total, &free)) return false;
    return *sum <= UINT64_MAX / 3 && available.QuadPart > 3 * *sum;
}

void PackageFile::RemoveExtractionFolder() const {
    // A copy still under way would write into the folder while it is removed.
    Stop();
    installer::RemoveExtractionFolder(folder_);
}

}  // namespace installer
