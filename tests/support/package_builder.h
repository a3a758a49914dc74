// Builds solution packages from a program that carries the three zeroed offset resources: the program image with
// those resources patched, the payload files behind it, and the table of contents at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/package/package_format.h"
#include "installer/package/toc_reader.h"

namespace test {

struct PayloadFile {
    std::wstring name;
    uint32_t flags = 0;
    std::string bytes;   // the content, unless `source` names a file to copy
    std::string source;  // read piece by piece, so that it may be large
    std::wstring product_code;
};

inline PayloadFile PayloadBytes(std::wstring name, uint32_t flags, std::string bytes, std::wstring product_code = L"") {
    PayloadFile file;
    file.name = std::move(name);
    file.flags = flags;
    file.bytes = std::move(bytes);
    file.product_code = std::move(product_code);
    return file;
}

// The options of a package that runs everything it is given: full UI, no log, no reboot.
installer::PackageOptions DefaultOptions();

// One entry record of a table of contents.
std::string EntryRecord(const std::wstring& name, uint32_t flags, uint32_t size, uint32_t offset,
                        const std::wstring& product_code = L"");
std::string U32(uint32_t value);

class PackageBuilder {
public:
    installer::PackageOptions options = DefaultOptions();

    PackageBuilder& Add(PayloadFile file);

    // Writes the package; false, with the reason, when a file cannot be read or written.
    bool Write(const std::string& program, const std::string& output, std::string* error = nullptr) const;

    // What Write puts into the offset resources; nothing when a payload file cannot be read or the package would
    // not fit 32-bit offsets.
    std::optional<installer::PackageLocation> Location(const std::string& program) const;

    // The table of contents that Write appends when the payload starts at `payload_offset`.
    std::string Toc(uint32_t payload_offset) const;
    const std::vector<PayloadFile>& Files() const { return files_; }

private:
    std::vector<PayloadFile> files_;
};

// The program image with its resources set to `location`, followed by `payload` files and then `tail` (the table
// of contents, or anything else). For packages that the builder would never make.
bool WritePackage(const std::string& program, const std::string& output, const installer::PackageLocation& location,
                  const std::vector<PayloadFile>& payload, const std::string& tail, std::string* error = nullptr);

// The size of a program image, where its payload would start.
uint64_t ProgramSize(const std::string& program);

}  // namespace test
