// Hostwright.dll: writes the host files that tell the update service where to fetch from.
#pragma once

#include <windows.h>

#include <cstddef>

enum : DWORD { HOST_TYPE_FTP = 0, HOST_TYPE_HTTP = 1, HOST_TYPE_LAN = 2 };

// A null text counts as empty. A login or password with a slash or a colon is written empty.
struct HOSTFILEENTRY {
    DWORD type;
    const char* name;
    const char* location;
    const char* access;
    DWORD subnet;  // IPv4, the first octet in the most significant byte. Not for HOST_TYPE_LAN.
    DWORD subnet_mask;
    const char* login;
    const char* password;
};
static_assert(sizeof(HOSTFILEENTRY) == 32);
static_assert(offsetof(HOSTFILEENTRY, name) == 4 && offsetof(HOSTFILEENTRY, location) == 8);
static_assert(offsetof(HOSTFILEENTRY, access) == 12 && offsetof(HOSTFILEENTRY, subnet) == 16);
static_assert(offsetof(HOSTFILEENTRY, subnet_mask) == 20 && offsetof(HOSTFILEENTRY, login) == 24);
static_assert(offsetof(HOSTFILEENTRY, password) == 28);

// Both answer 1 when the whole file was written. Otherwise they answer 0 and leave an existing file as it was; that
// includes a text with a control character and a path with a double quote. Any number of threads may call at once.
extern "C" {

// An unknown type gives one blank entry.
int __cdecl CreateSingleEntryHostFile(DWORD type, const char* path, const char* name, const char* location,
                                      const char* access, DWORD subnet, DWORD subnet_mask, const char* login,
                                      const char* password);

// Records of an unknown type are skipped.
int __cdecl CreateMultipleEntryHostFile(const char* path, DWORD count, const HOSTFILEENTRY* records);
}
