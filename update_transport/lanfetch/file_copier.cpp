#include "update_transport/lanfetch/file_copier.h"

#include "update_transport/lanfetch/drive_space.h"
#include "win32/folder.h"
#include "win32/path.h"
#include "win32/text.h"

namespace transport {
namespace {

constexpr DWORD kBlockSize = 2048;
constexpr std::string_view kSeparators = "\\/";

// Names come from the server's catalogue, and must lead neither out of the two folders nor to a device.
bool StaysInsideFolders(const SescRequest& request) {
    std::string_view rest = request.name;
    if (request.destination_folder.empty() && win32::FindFirst(rest, kSeparators) == 0) return false;
    for (;;) {
        const size_t end = win32::FindFirst(rest, kSeparators);
        const std::string_view part = rest.substr(0, end);
        if (end == std::string_view::npos) return win32::IsPlainFileName(part);
        if (!part.empty() && part != "." && !win32::IsPlainFileName(part)) return false;
        rest.remove_prefix(end + 1);
    }
}

// With room for a backslash and the terminator.
bool FitsWhenJoined(const std::string& folder, const std::string& name) {
    return folder.size() + name.size() + 2 <= MAX_PATH;
}

std::string Join(const std::string& folder, std::string_view name) {
    return win32::AppendPathPart(folder, name.substr(name.find_first_not_of(kSeparators)));
}

}  // namespace

SescResult FileCopier::CopyOne(const std::string& source_folder, const SescRequest& request,
                               const std::function<void()>& started) {
    if (!StaysInsideFolders(request)) return SESC_NO_SUCH_FILE;
    if (!FitsWhenJoined(source_folder, request.name)) return SESC_SOURCE_PATH_TOO_LONG;
    const std::string source = Join(source_folder, request.name);
    const auto size = thread_.Blocking([&] { return FindFileSize(source); });
    if (!size) return SESC_NO_SUCH_FILE;

    if (!IsFolder(request.destination_folder)) return SESC_NO_DESTINATION_FOLDER;
    if (!FitsWhenJoined(request.destination_folder, request.name)) return SESC_DESTINATION_PATH_TOO_LONG;
    const std::string destination = Join(request.destination_folder, request.name);
    const int headroom = thread_.Blocking([&] { return CDriveSpace(destination).CheckFree(*size, destination); });
    if (headroom < 0) return static_cast<SescResult>(headroom);

    SescResult outcome = OpenFiles(source, destination);
    if (outcome == SESC_OK) {
        started();
        notifier_.Post(WM_SESC_FILE_START, request.id, static_cast<LPARAM>(*size));
        outcome = CopyBlocks(request.id);
    }
    thread_.Blocking([&] { CloseFiles(); });
    return outcome;
}

void FileCopier::CloseFiles() {
    // Taken out first, so that a close which never returns is not tried again.
    std::exchange(destination_, std::nullopt).reset();
    std::exchange(source_, std::nullopt).reset();
}

bool FileCopier::IsFolder(const std::string& name) {
    return name.empty() || thread_.Blocking([&] { return win32::IsFolder(name); });
}

SescResult FileCopier::OpenFiles(const std::string& source, const std::string& destination) {
    if (IsCancelled()) return SESC_CANCELLED;
    thread_.Blocking([&] {
        source_ = win32::File::Open(source, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    });
    if (!source_) return SESC_CANNOT_OPEN_SOURCE;
    if (IsCancelled()) return SESC_CANCELLED;
    thread_.Blocking([&] { destination_ = win32::File::Create(destination); });
    return destination_ ? SESC_OK : SESC_CANNOT_CREATE_DESTINATION;
}

SescResult FileCopier::CopyBlocks(DWORD request_id) {
    char block[kBlockSize];
    for (DWORD copied = 0;;) {
        const auto count = thread_.Blocking([&] { return source_->Read(block, sizeof block); });
        if (!count) return SESC_READ_FAILED;
        ++blocks_read_;
        if (IsCancelled()) return SESC_CANCELLED;
        if (*count == 0) return SESC_OK;
        if (!thread_.Blocking([&] { return destination_->Write(block, *count); })) return SESC_WRITE_FAILED;
        copied += *count;
        notifier_.Post(WM_SESC_PROGRESS, request_id, static_cast<LPARAM>(copied));
    }
}

}  // namespace transport
