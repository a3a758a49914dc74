#include "win32/program_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace win32 {
namespace {

// An entry of a resource directory: a number or name, and the offset of a subdirectory or of a data entry.
struct DirectoryEntry {
    DWORD name;
    DWORD target;
};
static_assert(sizeof(DirectoryEntry) == 8);

// The bytes of a file, read where they are asked for.
class FileBytes {
public:
    FileBytes(const File& file, uint64_t size) : file_(file), size_(size) {}

    // Nothing unless all `count` bytes lie within the file.
    std::optional<std::string> Read(uint64_t offset, uint64_t count) const {
        if (offset > size_ || count > size_ - offset) return std::nullopt;
        std::string bytes(static_cast<size_t>(count), '\0');
        if (!file_.Seek(offset) || !file_.ReadExactly(bytes.data(), static_cast<DWORD>(count))) return std::nullopt;
        return bytes;
    }

    bool Holds(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
    uint64_t Size() const { return size_; }

private:
    const File& file_;
    uint64_t size_;
};

template <typename T>
std::optional<T> As(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    T value;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

// The language entries that the system's resource search tries in turn before it takes the first one.
std::vector<DWORD> PreferredLanguages() {
    return {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), LANGIDFROMLCID(GetThreadLocale()), GetUserDefaultLangID(),
            GetSystemDefaultLangID(), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
}

// The resources of one image, reached through image addresses as the loaded image would have them.
class Resources {
public:
    static std::optional<Resources> Find(const FileBytes& file, DWORD new_header);

    // The offset of the subdirectory numbered `id` in the directory at `offset`, from the start of the resources.
    std::optional<DWORD> Subdirectory(DWORD offset, WORD id) const {
        const auto entries = Directory(offset);
        if (!entries) return std::nullopt;
        for (const auto& entry : *entries) {
            if (entry.name != id) continue;
            if (!(entry.target & IMAGE_RESOURCE_DATA_IS_DIRECTORY)) return std::nullopt;
            return entry.target & ~IMAGE_RESOURCE_DATA_IS_DIRECTORY;
        }
        return std::nullopt;
    }

    // The offset of the data entry for the preferred language in the directory at `offset`.
    std::optional<DWORD> PreferredData(DWORD offset) const {
        const auto entries = Directory(offset);
        if (!entries || entries->empty()) return std::nullopt;
        const DirectoryEntry* chosen = &entries->front();
        for (const DWORD language : PreferredLanguages()) {
            const auto found = FindName(*entries, language);
            if (found) {
                chosen = found;
                break;
            }
        }
        if (chosen->target & IMAGE_RESOURCE_DATA_IS_DIRECTORY) return std::nullopt;
        return chosen->target;
    }

    // The first `limit` bytes of the data that the data entry at `offset` describes, which must lie in place whole.
    std::optional<std::string> Data(DWORD offset, DWORD limit) const {
        const auto entry =
            As<IMAGE_RESOURCE_DATA_ENTRY>(ReadImage(uint64_t{base_} + offset, sizeof(IMAGE_RESOURCE_DATA_ENTRY)));
        if (!entry || !FileOffset(entry->OffsetToData, entry->Size)) return std::nullopt;
        return ReadImage(entry->OffsetToData, entry->Size < limit ? entry->Size : limit);
    }

private:
    Resources(const FileBytes& file, DWORD base, std::vector<IMAGE_SECTION_HEADER> sections)
        : file_(file), base_(base), sections_(std::move(sections)) {}

    static const DirectoryEntry* FindName(const std::vector<DirectoryEntry>& entries, DWORD name) {
        for (const auto& entry : entries) {
            if (entry.name == name) return &entry;
        }
        return nullptr;
    }

    std::optional<std::vector<DirectoryEntry>> Directory(DWORD offset) const {
        const uint64_t at = uint64_t{base_} + offset;
        const auto header = As<IMAGE_RESOURCE_DIRECTORY>(ReadImage(at, sizeof(IMAGE_RESOURCE_DIRECTORY)));
        if (!header) return std::nullopt;
        const uint64_t count = uint64_t{header->NumberOfNamedEntries} + header->NumberOfIdEntries;
        if (count == 0) return std::vector<DirectoryEntry>{};
        const auto table = ReadImage(at + sizeof(IMAGE_RESOURCE_DIRECTORY), count * sizeof(DirectoryEntry));
        if (!table) return std::nullopt;
        std::vector<DirectoryEntry> entries(static_cast<size_t>(count));
        std::memcpy(entries.data(), table->data(), table->size());
        return entries;
    }

    // Where the `count` bytes at an image address lie in the file, when all of them are raw data of one section.
    std::optional<uint64_t> FileOffset(uint64_t address, uint64_t count) const {
        for (const auto& section : sections_) {
            const DWORD span = section.Misc.VirtualSize ? section.Misc.VirtualSize : section.SizeOfRawData;
            if (address < section.VirtualAddress || address - section.VirtualAddress >= span) continue;
            const uint64_t into = address - section.VirtualAddress;
            const DWORD stored = span < section.SizeOfRawData ? span : section.SizeOfRawData;
            if (count > stored || into > stored - count) return std::nullopt;
            const uint64_t offset = uint64_t{section.PointerToRawData} + into;
            if (!file_.Holds(offset, count)) return std::nullopt;
            return offset;
        }
        return std::nullopt;
    }

    std::optional<std::string> ReadImage(uint64_t address, uint64_t count) const {
        const auto offset = FileOffset(address, count);
        return offset ? file_.Read(*offset, count) : std::nullopt;
    }

    const FileBytes& file_;
    DWORD base_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

std::optional<Resources> Resources::Find(const FileBytes& file, DWORD new_header) {
    const uint64_t file_header_at = uint64_t{new_header} + sizeof(DWORD);
    const auto header = As<IMAGE_FILE_HEADER>(file.Read(file_header_at, sizeof(IMAGE_FILE_HEADER)));
    if (!header) return std::nullopt;
    const uint64_t optional_at = file_header_at + sizeof(IMAGE_FILE_HEADER);
    const auto magic = As<WORD>(file.Read(optional_at, sizeof(WORD)));
    size_t count_at = 0;
    size_t directories_at = 0;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        count_at = offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
        directories_at = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        count_at = offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
        directories_at = offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    } else {
        return std::nullopt;
    }
    const size_t resources_at = directories_at + IMAGE_DIRECTORY_ENTRY_RESOURCE * sizeof(IMAGE_DATA_DIRECTORY);
    const auto count = As<DWORD>(file.Read(optional_at + count_at, sizeof(DWORD)));
    if (!count || *count <= IMAGE_DIRECTORY_ENTRY_RESOURCE ||
        resources_at + sizeof(IMAGE_DATA_DIRECTORY) > header->SizeOfOptionalHeader) {
        return std::nullopt;
    }
    const auto resources =
        As<IMAGE_DATA_DIRECTORY>(file.Read(optional_at + resources_at, sizeof(IMAGE_DATA_DIRECTORY)));
    if (!resources || resources->VirtualAddress == 0 || header->NumberOfSections == 0) return std::nullopt;
    const auto table = file.Read(optional_at + header->SizeOfOptionalHeader,
                                 uint64_t{header->NumberOfSections} * sizeof(IMAGE_SECTION_HEADER));
    if (!table) return std::nullopt;
    std::vector<IMAGE_SECTION_HEADER> sections(header->NumberOfSections);
    std::memcpy(sections.data(), table->data(), table->size());
    return Resources(file, resources->VirtualAddress, std::move(sections));
}

// A 16-bit image's resource table: an alignment shift, then per type its number, count and a reserved DWORD, and per
// resource its offset and length in units of the alignment, flags, number and two words of the loader's. A type of
// 0 ends it. Numbers have their top bit set; names have not.
constexpr uint64_t kSegmentedTableLimit = 0x10000;
constexpr WORD kSegmentedNumber = 0x8000;
constexpr size_t kSegmentedTypeSize = 8;
constexpr size_t kSegmentedResourceSize = 12;
constexpr DWORD kSegmentedTableAt = 0x24;

WORD WordAt(const std::string& bytes, size_t at) {
    WORD value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::optional<std::string> ReadSegmentedResource(const FileBytes& file, DWORD new_header, WORD type, WORD name,
                                                 DWORD limit) {
    const auto table_offset = As<WORD>(file.Read(uint64_t{new_header} + kSegmentedTableAt, sizeof(WORD)));
    if (!table_offset) return std::nullopt;
    const uint64_t table_at = uint64_t{new_header} + *table_offset;
    if (!file.Holds(table_at, 0)) return std::nullopt;
    const auto table = file.Read(table_at, std::min(kSegmentedTableLimit, file.Size() - table_at));
    if (!table || table->size() < sizeof(WORD)) return std::nullopt;
    const WORD shift = WordAt(*table, 0);
    if (shift >= 16) return std::nullopt;
    size_t at = sizeof(WORD);
    while (at + sizeof(WORD) <= table->size()) {
        const WORD type_found = WordAt(*table, at);
        if (type_found == 0 || at + kSegmentedTypeSize > table->size()) return std::nullopt;
        const size_t count = WordAt(*table, at + sizeof(WORD));
        at += kSegmentedTypeSize;
        if (count > (table->size() - at) / kSegmentedResourceSize) return std::nullopt;
        if (type_found != (kSegmentedNumber | type)) {
            at += count * kSegmentedResourceSize;
            continue;
        }
        for (size_t i = 0; i < count; ++i, at += kSegmentedResourceSize) {
            if (WordAt(*table, at + 3 * sizeof(WORD)) != (kSegmentedNumber | name)) continue;
            const uint64_t offset = uint64_t{WordAt(*table, at)} << shift;
            const uint64_t length = uint64_t{WordAt(*table, at + sizeof(WORD))} << shift;
            if (!file.Holds(offset, length)) return std::nullopt;
            return file.Read(offset, std::min<uint64_t>(length, limit));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProgramImage> ProgramImage::Open(const File& file) {
    const auto size = file.Size();
    if (!size) return std::nullopt;
    const FileBytes bytes(file, *size);
    const auto dos = As<IMAGE_DOS_HEADER>(bytes.Read(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
    const auto new_header = static_cast<DWORD>(dos->e_lfanew);
    if (As<DWORD>(bytes.Read(new_header, sizeof(DWORD))) == IMAGE_NT_SIGNATURE) {
        return ProgramImage(file, *size, new_header, Bits::k32Or64);
    }
    if (As<WORD>(bytes.Read(new_header, sizeof(WORD))) == IMAGE_OS2_SIGNATURE) {
        return ProgramImage(file, *size, new_header, Bits::k16);
    }
    return std::nullopt;
}

std::optional<std::string> ProgramImage::ReadResource(WORD type, WORD name, DWORD limit) const {
    const FileBytes bytes(*file_, size_);
    if (bits_ == Bits::k16) return ReadSegmentedResource(bytes, new_header_, type, name, limit);
    const auto resources = Resources::Find(bytes, new_header_);
    if (!resources) return std::nullopt;
    const auto names = resources->Subdirectory(0, type);
    const auto languages = names ? resources->Subdirectory(*names, name) : std::nullopt;
    const auto data = languages ? resources->PreferredData(*languages) : std::nullopt;
    return data ? resources->Data(*data, limit) : std::nullopt;
}

}  // namespace win32
