#pragma once

#include <string>
#include <string_view>
#include <vector>

// The file operations that Windows carries out at its next start, as text: reading them from the two stores, telling
// the new ones apart, and writing a store back without the ones that are done. Nothing here touches the machine.
namespace upgrade {

// An empty target deletes the source; any other target receives a copy of it.
struct PendingOp {
    std::string source;
    std::string target;
    // Registry store only: the names as stored, which may hold what the ANSI code page cannot.
    std::wstring wide_source;
    std::wstring wide_target;
    // False when a name does not survive the ANSI code page: such an op is never carried out by its ANSI name.
    bool exact = true;

    bool IsDelete() const { return target.empty(); }
};

// One op's mark: kept for the restart, or done and dropped at the next write-back.
enum DoneMark : unsigned { kKeep = 0, kDone = 1 };
using DoneMarks = std::vector<unsigned>;

// The ops of one store in the store's order.
struct PendingOps {
    std::vector<PendingOp> ops;
    // Registry store only: what follows the first entry of a form that is not read, kept as it stands.
    std::wstring unread;
    // Registry store only: the text of the entry that ended the reading, for the log; empty when none did.
    std::string bad_entry;

    bool empty() const { return ops.empty() && unread.empty(); }
};

// "PendingFileRenameOperations": a run of NUL-terminated strings. An op is "\??\source" followed by "!\??\target"
// (a copy) or by an empty string (a delete). Reading stops at the closing empty string, at the end of the data, or at
// an entry of another form, which is kept in `unread` with all after it.
PendingOps ReadRenameValue(std::wstring_view data);

// The value for the ops whose mark is kKeep, followed by what was not read. Empty when nothing is left.
std::wstring WriteRenameValue(const PendingOps& ops, const DoneMarks& marks);

// The characters that the layout of kept ops takes, with the closing NUL; 0 when nothing is left. This is the count
// that `WriteRenameValue` must fill.
size_t RenameValueLength(const PendingOps& ops, const DoneMarks& marks);

// WININIT.INI: in the section "[rename]", a line "target=source" is an op, and "NUL=source" a delete. Lines of other
// sections, and a last line without a line feed, are read too, so that a write-back puts them back in their places.
PendingOps ReadWininit(std::string_view text);

// The file with every op line whose op is done taken out, and every op that it lacks and that is not done added to
// the first "[rename]" section (or a new one at the end). Empty when not a line is left.
std::string RewriteWininit(std::string_view text, const PendingOps& ops, const DoneMarks& marks);

// One mark per op of `current`: 1 when no op of `snapshot` has the same source and target (letter case aside).
// Answers the number of new ops.
size_t CompareLockedFileOps(const PendingOps& snapshot, const PendingOps& current, DoneMarks& new_flags);

// A key under which ops compare equal when their texts differ only in letter case.
std::string OpKey(std::string_view source, std::string_view target);

}  // namespace upgrade
