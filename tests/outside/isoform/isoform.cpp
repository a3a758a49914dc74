// Stands in for the quarantine conversion library, with files for its stores. Its settings:
//   ISOFORM_OLD_STORE  a folder: each file in it is one item of the old product's quarantine, and its first line
//                      names the virus
//   ISOFORM_NEW_STORE  a folder: the new product's quarantine, where each item lands under its own name
//   ISOFORM_FAIL       words that make a call fail: "init", "save-intermediate:NAME", "save-native:NAME",
//                      "not-infected:NAME" (the save answers 12), "close:NAME"
// Every call is recorded with the item's name.
#include "upgrade/isoform.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/outside/recording/recording.h"
#include "win32/file.h"
#include "win32/folder.h"
#include "win32/path.h"
#include "win32/text.h"

namespace upgrade {
namespace {

constexpr int kFailed = 0x20000001;
constexpr char kItemHeader[] = "ISOFORM ITEM\r\n";

struct Item {
    std::string name;  // The item's own name, which it keeps in every store.
    std::string path;  // Where it lies now.
};

struct Enumeration {
    std::vector<Item> items;
    size_t next = 0;
};

std::vector<Item> open_items;
Enumeration native_items;
Enumeration intermediate_items;

bool Fails(const std::string& word) {
    const std::string words = " " + outside::Setting("ISOFORM_FAIL") + " ";
    return words.find(" " + word + " ") != std::string::npos;
}

const Item* Find(IsoformHandle handle) {
    return handle >= 1 && handle <= open_items.size() ? &open_items[handle - 1] : nullptr;
}

std::string NameOf(IsoformHandle handle) {
    const Item* item = Find(handle);
    return item ? item->name : win32::Format("bad handle %lu", handle);
}

int HandOut(Enumeration& enumeration, IsoformHandle* handle) {
    if (enumeration.next >= enumeration.items.size()) return ISOFORM_NO_MORE_FILES;
    open_items.push_back(enumeration.items[enumeration.next++]);
    *handle = open_items.size();
    return ISOFORM_SUCCESS;
}

// An intermediate file holds the header, the item's name on a line, and the item's bytes.
std::string ItemNameInFile(const std::string& path) {
    const std::string bytes = win32::ReadWholeFile(path).value_or("");
    if (!bytes.starts_with(kItemHeader)) return {};
    const size_t start = std::strlen(kItemHeader);
    return bytes.substr(start, bytes.find("\r\n", start) - start);
}

}  // namespace

extern "C" int __cdecl IsoformInit(int product) {
    outside::Record(win32::Format("init(%d)", product));
    open_items.clear();
    native_items = {};
    intermediate_items = {};
    return Fails("init") ? kFailed : ISOFORM_SUCCESS;
}

extern "C" int __cdecl IsoformClose() {
    outside::Record("close");
    open_items.clear();
    return ISOFORM_SUCCESS;
}

extern "C" int __cdecl IsoformGetNativeQuarantineFile(IsoformHandle* item, int request) {
    if (request == ISOFORM_FILE_FIRSTFILE) {
        const std::string store = outside::Setting("ISOFORM_OLD_STORE");
        native_items = {};
        for (const win32::FolderEntry& entry : win32::ListFolder(store)) {
            if (!entry.IsFolder()) native_items.items.push_back({entry.name, win32::AppendPathPart(store, entry.name)});
        }
    }
    return HandOut(native_items, item);
}

extern "C" int __cdecl IsoformGetNativeFileInfo(IsoformHandle item, int info, char* buffer, int buffer_size) {
    const Item* found = Find(item);
    if (!found || buffer_size <= 0) return kFailed;
    std::string text;
    if (info == ISOFORM_INFO_NAME) text = found->name;
    if (info == ISOFORM_INFO_VIRUS) {
        const std::string bytes = win32::ReadWholeFile(found->path).value_or("");
        text = bytes.substr(0, bytes.find_first_of("\r\n"));
    }
    if (info == ISOFORM_INFO_DATE) text = "4/26/03";
    std::strncpy(buffer, text.c_str(), buffer_size - 1);
    return ISOFORM_SUCCESS;
}

extern "C" int __cdecl IsoformSaveIntermediateQuarantineFile(IsoformHandle item, const char* path) {
    const Item* found = Find(item);
    outside::Record("save-intermediate(" + NameOf(item) + ", " + win32::FileNamePart(path) + ")");
    if (!found || Fails("save-intermediate:" + found->name)) return kFailed;
    const auto bytes = win32::ReadWholeFile(found->path);
    if (!bytes || !win32::WriteWholeFile(path, kItemHeader + found->name + "\r\n" + *bytes)) return kFailed;
    return ISOFORM_SUCCESS;
}

extern "C" int __cdecl IsoformDeleteNativeQuarantineFile(IsoformHandle item) {
    outside::Record("delete-native(" + NameOf(item) + ")");
    const Item* found = Find(item);
    return found && DeleteFileA(found->path.c_str()) ? ISOFORM_SUCCESS : kFailed;
}

extern "C" int __cdecl IsoformCloseNativeQuarantineFile(IsoformHandle item) {
    const Item* found = Find(item);
    outside::Record("close-native(" + NameOf(item) + ")");
    return found && !Fails("close:" + found->name) ? ISOFORM_SUCCESS : kFailed;
}

extern "C" int __cdecl IsoformGetIntermediateQuarantineFile(IsoformHandle* item, const char* folder, int request) {
    if (request == ISOFORM_FILE_FIRSTFILE) {
        intermediate_items = {};
        for (const win32::FolderEntry& entry : win32::ListFolder(folder, "QItem*.ITM")) {
            const std::string path = win32::AppendPathPart(folder, entry.name);
            if (const std::string name = ItemNameInFile(path); !name.empty()) {
                intermediate_items.items.push_back({name, path});
            }
        }
    }
    return HandOut(intermediate_items, item);
}

extern "C" int __cdecl IsoformSaveNativeQuarantineFile(IsoformHandle item) {
    const Item* found = Find(item);
    outside::Record("save-native(" + NameOf(item) + ")");
    if (!found || Fails("save-native:" + found->name)) return kFailed;
    if (Fails("not-infected:" + found->name)) return ISOFORM_NOT_INFECTED;
    const std::string bytes = win32::ReadWholeFile(found->path).value_or("");
    const size_t start = bytes.find("\r\n", std::strlen(kItemHeader)) + 2;
    const std::string store = outside::Setting("ISOFORM_NEW_STORE");
    win32::CreateFolderChain(store);
    return win32::WriteWholeFile(win32::AppendPathPart(store, found->name), bytes.substr(start)) ? ISOFORM_SUCCESS
                                                                                                 : kFailed;
}

extern "C" int __cdecl IsoformDeleteIntermediateQuarantineFile(IsoformHandle item) {
    outside::Record("delete-intermediate(" + NameOf(item) + ")");
    const Item* found = Find(item);
    return found && DeleteFileA(found->path.c_str()) ? ISOFORM_SUCCESS : kFailed;
}

extern "C" int __cdecl IsoformCloseIntermediateQuarantineFile(IsoformHandle item) {
    outside::Record("close-intermediate(" + NameOf(item) + ")");
    return Find(item) ? ISOFORM_SUCCESS : kFailed;
}

}  // namespace upgrade
