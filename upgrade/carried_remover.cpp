#include "upgrade/carried_remover.h"

#include <windows.h>

#include <string_view>

#include "upgrade/oldsweep.h"
#include "upgrade/oldsweep_app.h"
#include "win32/file.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr DWORD kPieceSize = 8192;

// A resource of type "FILE" of the library itself, read in place. The memory belongs to the module and is never
// freed or changed here.
class ResourceMemFile {
public:
    ResourceMemFile(HMODULE module, int id) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), kCarriedRemoverType);
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        if (bytes) bytes_ = std::string_view(static_cast<const char*>(bytes), SizeofResource(module, found));
    }

    // False when the library carries no such resource.
    explicit operator bool() const { return bytes_.data() != nullptr; }
    std::string_view Bytes() const { return bytes_; }

private:
    std::string_view bytes_;
};

bool WriteInPieces(const std::string& path, std::string_view bytes) {
    const auto file = win32::File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (!file) return false;
    for (size_t at = 0; at < bytes.size(); at += kPieceSize) {
        if (!file->Write(bytes.substr(at, kPieceSize))) return false;
    }
    return true;
}

}  // namespace

int PutCarriedRemover(COldsweepApp& app, const std::string& program) {
    app.OswLog("Using customized FLPG5 PGRemove");
    // The extension of the remover's own name: one in a folder name would put the backup over another file.
    const size_t name = win32::FindLast(program, "\\");
    const size_t extension = program.find(".EXE", name == std::string::npos ? 0 : name + 1);
    if (extension == std::string::npos) return OSW_UNINSTALL_NO_UNINSTALLER;
    const ResourceMemFile carried(app.Module(), kCarriedRemoverResource);
    if (!carried) {
        app.OswLog("This library carries no PGREMOVE");
        return OSW_UNINSTALL_NO_UNINSTALLER;
    }
    const std::string backup = program.substr(0, extension) + ".BAK";
    const bool had_old = win32::IsFile(program);
    if (had_old) {
        app.OswLog(win32::Format("Backup copy of old PGREMOVE.EXE to %s", backup.c_str()));
        if (!CopyFileA(program.c_str(), backup.c_str(), FALSE)) return OSW_UNINSTALL_NO_UNINSTALLER;
        if (!DeleteFileA(program.c_str())) {
            DeleteFileA(backup.c_str());
            return OSW_UNINSTALL_NO_UNINSTALLER;
        }
    }
    if (!WriteInPieces(program, carried.Bytes())) {
        DeleteFileA(program.c_str());
        if (had_old) win32::MoveReplacing(backup, program);
        return OSW_UNINSTALL_NO_UNINSTALLER;
    }
    app.OswLog(win32::Format("Created custom PGREMOVE: %s", program.c_str()));
    if (had_old) {
        DeleteFileA(backup.c_str());
        app.OswLog(win32::Format("Deleted backup copy of old PGREMOVE: %s", backup.c_str()));
    }
    return OSW_UNINSTALL_DONE;
}

}  // namespace upgrade
