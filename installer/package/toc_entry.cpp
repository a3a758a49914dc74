#include "installer/package/toc_entry.h"

#include "win32/text.h"

namespace installer {

void TocEntry::SetName(std::wstring_view name) {
    name_ = name;
    name_ansi_ = win32::ToAnsi(name);
}

void TocEntry::SetProductCode(std::wstring_view code) {
    product_code_ = code;
    product_code_ansi_ = win32::ToAnsi(code);
}

}  // namespace installer
