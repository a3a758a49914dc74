#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "update_transport/lanfetch/notifier.h"
#include "update_transport/lanfetch/request_queue.h"
#include "update_transport/lanfetch/worker_thread.h"
#include "win32/file.h"

namespace transport {

// Copies the requested files on the worker's thread.
class FileCopier {
public:
    FileCopier(WorkerThread& thread, Notifier& notifier, const std::atomic<bool>& cancelled)
        : thread_(thread), notifier_(notifier), cancelled_(cancelled) {}

    // Calls `started` once both files are open. A destination that was begun stays as far as it was written.
    SescResult CopyOne(const std::string& source_folder, const SescRequest& request,
                       const std::function<void()>& started);

    // For another thread, once the worker's has been forced to end.
    void CloseFiles();

    // For any thread: changes whenever data moves.
    unsigned BlocksRead() const { return blocks_read_; }

private:
    bool IsCancelled() const { return cancelled_; }
    // True for an empty name too, which stands for the current folder.
    bool IsFolder(const std::string& name);
    SescResult OpenFiles(const std::string& source, const std::string& destination);
    SescResult CopyBlocks(DWORD request_id);

    WorkerThread& thread_;
    Notifier& notifier_;
    const std::atomic<bool>& cancelled_;
    // Not on the worker's stack, where nobody could close them after it.
    std::optional<win32::File> source_;
    std::optional<win32::File> destination_;
    std::atomic<unsigned> blocks_read_ = 0;
};

}  // namespace transport
