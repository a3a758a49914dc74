#include "update_transport/hostwright/hostwright.h"

#include <algorithm>
#include <span>

#include "update_transport/hostwright/host_list.h"
#include "win32/boundary.h"

namespace {

using transport::CHostEntry;
using transport::CHostList;

bool HasKnownType(const HOSTFILEENTRY& record) { return record.type <= HOST_TYPE_LAN; }

// A line break inside a value would add keys or sections to the file.
bool HasControlCharacter(const char* text) {
    const std::string_view all = text ? text : "";
    return std::any_of(all.begin(), all.end(), [](unsigned char c) { return c < ' ' || c == 0x7F; });
}

bool AddRecord(CHostList& list, const HOSTFILEENTRY& record) {
    const auto texts = {record.name, record.location, record.access, record.login, record.password};
    if (std::any_of(texts.begin(), texts.end(), HasControlCharacter)) return false;
    CHostEntry entry;
    switch (record.type) {
        case HOST_TYPE_FTP: FillFtpEntry(entry, record); break;
        case HOST_TYPE_HTTP: FillHttpEntry(entry, record); break;
        case HOST_TYPE_LAN: FillLanEntry(entry, record); break;
    }
    list.Add(std::move(entry));
    return true;
}

bool WriteSingleEntry(const char* path, const HOSTFILEENTRY& record) {
    CHostList list;
    if (!HasKnownType(record)) {
        list.Add(CHostEntry());
    } else if (!AddRecord(list, record)) {
        return false;
    }
    return list.Save(path);
}

bool WriteEntries(const char* path, std::span<const HOSTFILEENTRY> records) {
    CHostList list;
    for (const HOSTFILEENTRY& record : records) {
        if (HasKnownType(record) && !AddRecord(list, record)) return false;
    }
    return list.Save(path);
}

}  // namespace

int __cdecl CreateSingleEntryHostFile(DWORD type, const char* path, const char* name, const char* location,
                                      const char* access, DWORD subnet, DWORD subnet_mask, const char* login,
                                      const char* password) {
    const HOSTFILEENTRY record{type, name, location, access, subnet, subnet_mask, login, password};
    return path && win32::NoThrow(false, [&] { return WriteSingleEntry(path, record); });
}

int __cdecl CreateMultipleEntryHostFile(const char* path, DWORD count, const HOSTFILEENTRY* records) {
    // No array can be larger, so such a count is a negative number.
    constexpr DWORD kMostRecords = MAXLONG / sizeof(HOSTFILEENTRY);
    if (!path || count > kMostRecords || (count != 0 && !records)) return 0;
    return win32::NoThrow(false, [&] { return WriteEntries(path, {records, count}); });
}
