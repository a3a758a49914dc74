#include "upgrade/pending_operations.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "win32/text.h"

namespace upgrade {
namespace {

constexpr std::wstring_view kSourcePrefix = L"\\??\\";
constexpr std::wstring_view kCopyPrefix = L"!\\??\\";
constexpr std::string_view kDeleteKey = "NUL";
constexpr std::string_view kRenameSection = "rename";
constexpr std::string_view kRenameHeader = "[Rename]\r\n";

bool SurvivesAnsi(const std::wstring& text) { return win32::ToWide(win32::ToAnsi(text)) == text; }

std::wstring WideName(const std::wstring& stored, const std::string& ansi) {
    return stored.empty() && !ansi.empty() ? win32::ToWide(ansi) : stored;
}

// One line of a profile file, with its line feed and the carriage return before it, when it has them.
struct RawLine {
    std::string_view raw;

    std::string_view Text() const {
        std::string_view text = raw;
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
        return text;
    }
};

std::vector<RawLine> SplitLines(std::string_view text) {
    std::vector<RawLine> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back({text.substr(start, next - start)});
        start = next;
    }
    return lines;
}

// The name of the section that the line opens, or nothing when it is no section header.
std::optional<std::string_view> SectionName(std::string_view line) {
    const size_t open = line.find_first_not_of(" \t");
    if (open == std::string_view::npos || line[open] != '[') return std::nullopt;
    const size_t close = line.find(']', open);
    if (close == std::string_view::npos) return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

// The op that a line of the "[rename]" section stands for. Lines without a key or a value stand for none.
std::optional<PendingOp> OpOfLine(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == line.size()) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    PendingOp op;
    op.source = line.substr(equals + 1);
    if (!win32::EqualsIgnoreCase(key, kDeleteKey)) op.target = key;
    return op;
}

// The file's lines grouped by section. The lines before the first header form a block without a header.
struct Block {
    Block() = default;
    Block(std::string_view header_line, bool is_rename) : header(header_line), rename(is_rename) {}

    std::string_view header;
    bool rename = false;
    std::vector<std::string_view> lines;
    // A rename section that lost all its lines to done ops goes with its header.
    bool dropped_lines = false;
};

std::vector<Block> SplitBlocks(std::string_view text) {
    std::vector<Block> blocks(1);
    for (const RawLine& line : SplitLines(text)) {
        if (const auto name = SectionName(line.Text())) {
            blocks.emplace_back(line.raw, win32::EqualsIgnoreCase(*name, kRenameSection));
        } else {
            blocks.back().lines.push_back(line.raw);
        }
    }
    return blocks;
}

// Joins pieces of a file. A piece that was the file's last line gets its line end once another follows.
void AppendPiece(std::string& out, std::string_view piece) {
    if (!out.empty() && !out.ends_with('\n')) out += "\r\n";
    out += piece;
}

std::string OpLine(const PendingOp& op) {
    return (op.IsDelete() ? std::string(kDeleteKey) : op.target) + "=" + op.source + "\r\n";
}

bool IsDone(const DoneMarks& marks, size_t index) { return index < marks.size() && marks[index] != kKeep; }

}  // namespace

std::string OpKey(std::string_view source, std::string_view target) {
    return win32::ToUpper(source).append(1, '\0').append(win32::ToUpper(target));
}

PendingOps ReadRenameValue(std::wstring_view data) {
    PendingOps result;
    // Where the string at `at` ends, or npos when it runs to the end of the data without its NUL.
    const auto end_of = [&](size_t at) { return data.find(L'\0', at); };
    size_t at = 0;
    while (at < data.size()) {
        const size_t first_end = end_of(at);
        const std::wstring_view first = data.substr(at, first_end - at);
        if (!first.starts_with(kSourcePrefix) || first_end == std::wstring_view::npos) break;
        const size_t second_at = first_end + 1;
        const size_t second_end = second_at < data.size() ? end_of(second_at) : std::wstring_view::npos;
        if (second_end == std::wstring_view::npos) break;
        const std::wstring_view second = data.substr(second_at, second_end - second_at);

        PendingOp op;
        op.wide_source = first.substr(kSourcePrefix.size());
        if (second.starts_with(kCopyPrefix) && second.size() > kCopyPrefix.size()) {
            op.wide_target = second.substr(kCopyPrefix.size());
        } else if (!second.empty()) {
            result.bad_entry = win32::ToAnsi(second);
            break;
        }
        op.source = win32::ToAnsi(op.wide_source);
        op.target = win32::ToAnsi(op.wide_target);
        op.exact = SurvivesAnsi(op.wide_source) && SurvivesAnsi(op.wide_target);
        result.ops.push_back(std::move(op));
        at = second_end + 1;
    }
    // Beyond the closing NUL, even more NULs are kept as they stand.
    const std::wstring_view rest = data.substr(at);
    if (rest.size() > 1 || rest.find_first_not_of(L'\0') != std::wstring_view::npos) result.unread = rest;
    return result;
}

size_t RenameValueLength(const PendingOps& ops, const DoneMarks& marks) {
    size_t length = 0;
    for (size_t i = 0; i < ops.ops.size(); ++i) {
        if (IsDone(marks, i)) continue;
        const PendingOp& op = ops.ops[i];
        length += kSourcePrefix.size() + WideName(op.wide_source, op.source).size() + 1;
        length += op.IsDelete() ? 1 : kCopyPrefix.size() + WideName(op.wide_target, op.target).size() + 1;
    }
    if (!ops.unread.empty()) return length + ops.unread.size();
    return length == 0 ? 0 : length + 1;
}

std::wstring WriteRenameValue(const PendingOps& ops, const DoneMarks& marks) {
    std::wstring value;
    for (size_t i = 0; i < ops.ops.size(); ++i) {
        if (IsDone(marks, i)) continue;
        const PendingOp& op = ops.ops[i];
        value.append(kSourcePrefix).append(WideName(op.wide_source, op.source)).append(1, L'\0');
        if (!op.IsDelete()) value.append(kCopyPrefix).append(WideName(op.wide_target, op.target));
        value.append(1, L'\0');
    }
    // What was not read keeps its own ending, or its lack of one.
    if (!ops.unread.empty()) return value.append(ops.unread);
    return value.empty() ? value : value.append(1, L'\0');
}

PendingOps ReadWininit(std::string_view text) {
    PendingOps result;
    for (const Block& block : SplitBlocks(text)) {
        if (!block.rename) continue;
        for (const std::string_view raw : block.lines) {
            if (auto op = OpOfLine(RawLine{raw}.Text())) result.ops.push_back(std::move(*op));
        }
    }
    return result;
}

std::string RewriteWininit(std::string_view text, const PendingOps& ops, const DoneMarks& marks) {
    // The same op may stand in several lines and sections: each of its lines goes only when every copy is done.
    std::unordered_map<std::string, std::vector<size_t>> with_key;
    for (size_t i = 0; i < ops.ops.size(); ++i) with_key[OpKey(ops.ops[i].source, ops.ops[i].target)].push_back(i);
    std::vector<bool> present(ops.ops.size());

    std::vector<Block> blocks = SplitBlocks(text);
    for (Block& block : blocks) {
        if (!block.rename) continue;
        block.dropped_lines = std::erase_if(block.lines, [&](std::string_view raw) {
                                  const auto op = OpOfLine(RawLine{raw}.Text());
                                  const auto found = op ? with_key.find(OpKey(op->source, op->target)) : with_key.end();
                                  if (found == with_key.end()) return false;
                                  for (const size_t i : found->second) present[i] = true;
                                  return std::ranges::all_of(found->second, [&](size_t i) { return IsDone(marks, i); });
                              }) > 0;
    }

    std::vector<std::string> added;
    for (size_t i = 0; i < ops.ops.size(); ++i) {
        if (!present[i] && !IsDone(marks, i)) added.push_back(OpLine(ops.ops[i]));
    }
    auto rename = std::ranges::find_if(blocks, &Block::rename);
    if (rename == blocks.end() && !added.empty()) {
        blocks.emplace_back(kRenameHeader, true);
        rename = blocks.end() - 1;
    }

    std::string out;
    for (auto block = blocks.begin(); block != blocks.end(); ++block) {
        const bool emptied =
            block->rename && block->dropped_lines && block->lines.empty() && (block != rename || added.empty());
        if (emptied) continue;
        if (!block->header.empty()) AppendPiece(out, block->header);
        for (const std::string_view line : block->lines) AppendPiece(out, line);
        if (block == rename) {
            for (const std::string& line : added) AppendPiece(out, line);
        }
    }
    return out;
}

size_t CompareLockedFileOps(const PendingOps& snapshot, const PendingOps& current, DoneMarks& new_flags) {
    std::unordered_set<std::string> known;
    for (const PendingOp& op : snapshot.ops) known.insert(OpKey(op.source, op.target));
    new_flags.assign(current.ops.size(), 1);
    size_t count = current.ops.size();
    for (size_t i = 0; i < current.ops.size(); ++i) {
        if (known.contains(OpKey(current.ops[i].source, current.ops[i].target))) {
            new_flags[i] = 0;
            --count;
        }
    }
    return count;
}

}  // namespace upgrade
