#include "installer/package/toc_reader.h"

#include <cstring>

#include "win32/path.h"

namespace installer {
namespace {

// Reads the table field by field, never further than the file holds.
class TocStream {
public:
    TocStream(const win32::File& file, uint64_t end, uint64_t position) : file_(file), end_(end), position_(position) {}

    uint64_t Remaining() const { return position_ < end_ ? end_ - position_ : 0; }

    bool Read(void* buffer, uint32_t size) {
        if (size > Remaining() || !file_.ReadExactly(buffer, size)) return false;
        position_ += size;
        return true;
    }

    std::optional<uint32_t> ReadU32() {
        uint8_t bytes[4];
        if (!Read(bytes, sizeof bytes)) return std::nullopt;
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    }

    // A UTF-16 text of `length` bytes that must hold its NUL. Nothing when it is cut short, too long or unterminated.
    std::optional<std::wstring> ReadText(uint32_t length) {
        if (length > kMaxTextBytes) return std::nullopt;
        wchar_t units[kMaxTextBytes / 2] = {};
        if (!Read(units, length)) return std::nullopt;
        const std::wstring_view text(units, length / 2);
        const size_t end = text.find(L'\0');
        if (end == std::wstring_view::npos) return std::nullopt;
        return std::wstring(text.substr(0, end));
    }

private:
    const win32::File& file_;
    uint64_t end_;
    uint64_t position_;
};

// One entry record; nothing when it is damaged.
std::optional<TocEntry> ReadTocEntry(TocStream& stream) {
    TocEntry entry;
    const auto name_length = stream.ReadU32();
    const auto name = name_length ? stream.ReadText(*name_length) : std::nullopt;
    if (!name) return std::nullopt;
    entry.SetName(*name);
    // The name becomes a folder and a file inside the extraction folder, so it must not lead anywhere else.
    if (name->empty() || entry.NameA().empty() || !win32::IsPlainFileName(entry.NameA())) return std::nullopt;

    const auto code_length = stream.ReadU32();
    if (!code_length) return std::nullopt;
    if (*code_length != 0) {
        const auto code = stream.ReadText(*code_length);
        if (!code) return std::nullopt;
        entry.SetProductCode(*code);
    }

    const auto flags = stream.ReadU32();
    const auto size = stream.ReadU32();
    const auto offset = stream.ReadU32();
    if (!flags || !size || !offset) return std::nullopt;
    entry.flags = *flags & ~entry_flags::RunTimeBits;
    entry.size = *size;
    entry.offset = *offset;
    return entry;
}

}  // namespace

std::optional<uint32_t> ReadResourceValue(HMODULE module, const char* name) {
    const HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(10));
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* const bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || SizeofResource(module, found) < 4) return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::optional<PackageLocation> ReadPackageLocation(HMODULE module) {
    if (!module) module = GetModuleHandleA(nullptr);
    PackageLocation location;
    const auto toc = ReadResourceValue(module, kTocOffsetResource);
    const auto data = ReadResourceValue(module, kDataOffsetResource);
    const auto count = ReadResourceValue(module, kFileCountResource);
    if (!toc || !data || !count || *toc == 0 || *data == 0 || *count == 0) return std::nullopt;
    location.toc_offset = *toc;
    location.data_offset = *data;
    location.file_count = *count;
    return location;
}

TableOfContents ReadToc(const win32::File& package, const PackageLocation& location) {
    TableOfContents toc;
    const auto size = package.Size();
    if (!size || !package.Seek(location.toc_offset)) return toc;
    TocStream stream(package, *size, location.toc_offset);

    const auto options_length = stream.ReadU32();
    if (!options_length) return toc;
    // A block longer than the rest of the file is not allocated: it could never be read whole.
    if (*options_length > stream.Remaining()) return toc;
    toc.options.resize(*options_length);
    if (!stream.Read(toc.options.data(), *options_length)) toc.options.clear();

    const auto count = stream.ReadU32();
    toc.damaged = !count || *count > location.file_count || *count > stream.Remaining() / kSmallestRecord;
    if (toc.damaged) return toc;
    toc.entries.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        auto entry = ReadTocEntry(stream);
        if (!entry) {
            toc.entries.clear();
            toc.damaged = true;
            return toc;
        }
        toc.entries.push_back(std::move(*entry));
    }
    return toc;
}

}  // namespace installer
