#include "tests/support/package_builder.h"

#include <windows.h>

#include <cstring>
#include <optional>

#include "win32/file.h"

namespace test {
namespace {

constexpr DWORD kPiece = 1 << 20;
constexpr WORD kRcData = 10;

bool Fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

std::string Text(const std::wstring& text) {
    if (text.empty()) return U32(0);
    std::string bytes(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
    return U32(static_cast<uint32_t>(bytes.size())) + bytes;
}

template <typename T>
std::optional<T> At(const std::string& image, uint64_t offset) {
    if (offset + sizeof(T) > image.size()) return std::nullopt;
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// Where, in the file, the data of each named RT_RCDATA resource lies.
class Resources {
public:
    explicit Resources(const std::string& image) : image_(image) {
        const auto dos = At<IMAGE_DOS_HEADER>(image, 0);
        const auto nt = dos ? At<IMAGE_NT_HEADERS32>(image, dos->e_lfanew) : std::nullopt;
        if (!nt) return;
        sections_ = dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
        section_count_ = nt->FileHeader.NumberOfSections;
        const DWORD root = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
        root_ = FileOffset(root);
    }

    // The file offset of the resource's data, which must be at least `size` bytes.
    std::optional<uint64_t> Find(const std::string& name, uint32_t size) const {
        if (!root_) return std::nullopt;
        const auto types =
            Child(*root_, [](const IMAGE_RESOURCE_DIRECTORY_ENTRY& e) { return !e.NameIsString && e.Id == kRcData; });
        const auto named =
            types ? Child(*types,
                          [&](const IMAGE_RESOURCE_DIRECTORY_ENTRY& e) { return e.NameIsString && NameOf(e) == name; })
                  : std::nullopt;
        const auto language = named ? Child(
                                          *named, [](const IMAGE_RESOURCE_DIRECTORY_ENTRY&) { return true; }, true)
                                    : std::nullopt;
        const auto data = language ? At<IMAGE_RESOURCE_DATA_ENTRY>(image_, *language) : std::nullopt;
        if (!data || data->Size < size) return std::nullopt;
        return FileOffset(data->OffsetToData);
    }

private:
    template <typename Match>
    std::optional<uint64_t> Child(uint64_t directory, Match match, bool leaf = false) const {
        const auto header = At<IMAGE_RESOURCE_DIRECTORY>(image_, directory);
        if (!header) return std::nullopt;
        const unsigned count = header->NumberOfNamedEntries + header->NumberOfIdEntries;
        for (unsigned i = 0; i < count; ++i) {
            const auto entry = At<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
                image_, directory + sizeof(IMAGE_RESOURCE_DIRECTORY) + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
            if (!entry || !match(*entry)) continue;
            if (entry->DataIsDirectory == leaf) return std::nullopt;
            return *root_ + entry->OffsetToDirectory;
        }
        return std::nullopt;
    }

    std::string NameOf(const IMAGE_RESOURCE_DIRECTORY_ENTRY& entry) const {
        const auto length = At<WORD>(image_, *root_ + entry.NameOffset);
        std::string name;
        for (WORD i = 0; length && i < *length; ++i) {
            const auto unit = At<WORD>(image_, *root_ + entry.NameOffset + 2 + 2 * i);
            if (!unit) return "";
            name += static_cast<char>(*unit);
        }
        return name;
    }

    std::optional<uint64_t> FileOffset(DWORD address) const {
        for (unsigned i = 0; i < section_count_; ++i) {
            const auto section = At<IMAGE_SECTION_HEADER>(image_, sections_ + i * sizeof(IMAGE_SECTION_HEADER));
            if (!section) return std::nullopt;
            if (address >= section->VirtualAddress && address < section->VirtualAddress + section->SizeOfRawData) {
                return uint64_t{section->PointerToRawData} + (address - section->VirtualAddress);
            }
        }
        return std::nullopt;
    }

    const std::string& image_;
    uint64_t sections_ = 0;
    unsigned section_count_ = 0;
    std::optional<uint64_t> root_;
};

bool AppendFile(const win32::File& output, const PayloadFile& file, std::vector<char>& piece, std::string* error) {
    if (file.source.empty()) return output.Write(file.bytes) || Fail(error, "cannot write the payload");
    const auto input = win32::File::OpenForReading(file.source);
    if (!input) return Fail(error, "cannot open " + file.source);
    for (;;) {
        const auto count = input->Read(piece.data(), kPiece);
        if (!count) return Fail(error, "cannot read " + file.source);
        if (*count == 0) return true;
        if (!output.Write(piece.data(), *count)) return Fail(error, "cannot write the payload");
    }
}

std::optional<uint64_t> PayloadSize(const PayloadFile& file) {
    if (file.source.empty()) return file.bytes.size();
    const auto input = win32::File::OpenForReading(file.source);
    return input ? input->Size() : std::nullopt;
}

}  // namespace

installer::PackageOptions DefaultOptions() {
    installer::PackageOptions options{};
    options.UiLevel = installer::kUiFull;
    options.RebootPolicy = installer::kRebootNever;
    options.InteractionRound = 1;
    options.ProductCount = 1;
    return options;
}

std::string U32(uint32_t value) {
    const char bytes[] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 24)};
    return std::string(bytes, sizeof bytes);
}

std::string EntryRecord(const std::wstring& name, uint32_t flags, uint32_t size, uint32_t offset,
                        const std::wstring& product_code) {
    return Text(name) + Text(product_code) + U32(flags) + U32(size) + U32(offset);
}

PackageBuilder& PackageBuilder::Add(PayloadFile file) {
    files_.push_back(std::move(file));
    return *this;
}

std::string PackageBuilder::Toc(uint32_t payload_offset) const {
    std::string toc = U32(installer::kOptionsSize);
    toc.append(reinterpret_cast<const char*>(&options), sizeof options);
    toc += U32(static_cast<uint32_t>(files_.size()));
    uint64_t offset = payload_offset;
    for (const PayloadFile& file : files_) {
        const uint64_t size = PayloadSize(file).value_or(0);
        toc += EntryRecord(file.name, file.flags, static_cast<uint32_t>(size), static_cast<uint32_t>(offset),
                           file.product_code);
        offset += size;
    }
    return toc;
}

std::optional<installer::PackageLocation> PackageBuilder::Location(const std::string& program) const {
    const uint64_t payload_offset = ProgramSize(program);
    uint64_t toc_offset = payload_offset;
    for (const PayloadFile& file : files_) {
        const auto size = PayloadSize(file);
        if (!size) return std::nullopt;
        toc_offset += *size;
    }
    if (toc_offset > UINT32_MAX) return std::nullopt;
    return installer::PackageLocation{static_cast<uint32_t>(toc_offset), static_cast<uint32_t>(payload_offset),
                                      static_cast<uint32_t>(files_.size())};
}

bool PackageBuilder::Write(const std::string& program, const std::string& output, std::string* error) const {
    const auto location = Location(program);
    if (!location) return Fail(error, "a payload file cannot be read, or the package would pass 4 GiB");
    return WritePackage(program, output, *location, files_, Toc(location->data_offset), error);
}

uint64_t ProgramSize(const std::string& program) {
    const auto file = win32::File::OpenForReading(program);
    return file ? file->Size().value_or(0) : 0;
}

bool WritePackage(const std::string& program, const std::string& output, const installer::PackageLocation& location,
                  const std::vector<PayloadFile>& payload, const std::string& tail, std::string* error) {
    auto image = win32::ReadWholeFile(program);
    if (!image) return Fail(error, "cannot read " + program);
    const Resources resources(*image);
    const std::pair<const char*, uint32_t> values[] = {{installer::kTocOffsetResource, location.toc_offset},
                                                       {installer::kDataOffsetResource, location.data_offset},
                                                       {installer::kFileCountResource, location.file_count}};
    for (const auto& [name, value] : values) {
        const auto offset = resources.Find(name, installer::kOffsetResourceSize);
        if (!offset) return Fail(error, std::string(program) + " has no resource " + name);
        image->replace(*offset, 4, U32(value));
    }

    const auto file = win32::File::Create(output);
    if (!file || !file->Write(*image)) return Fail(error, "cannot write " + output);
    std::vector<char> piece(kPiece);
    for (const PayloadFile& entry : payload) {
        if (!AppendFile(*file, entry, piece, error)) return false;
    }
    return (file->Write(tail) && file->Flush()) || Fail(error, "cannot write " + output);
}

}  // namespace test
