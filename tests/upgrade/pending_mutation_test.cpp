#include "tests/support/mutations.h"
#include "tests/support/test.h"
#include "upgrade/pending_operations.h"

using namespace upgrade;

TEST_CASE("any WININIT.INI comes back as it was when nothing is done, and without its ops when all are") {
    const std::string good =
        "[Settings]\r\nA=1\r\n[rename]\r\nNUL=C:\\X.DLL\r\nC:\\B.DLL=C:\\A.DLL\r\nNULFILE=C:\\Y\r\n\r\n[Other]\r\nB=2";
    test::FeedMutations(good, [](const std::string& damaged) {
        const PendingOps ops = ReadWininit(damaged);
        CHECK(RewriteWininit(damaged, ops, DoneMarks(ops.ops.size(), kKeep)) == damaged);
        CHECK(ReadWininit(RewriteWininit(damaged, ops, DoneMarks(ops.ops.size(), kDone))).ops.empty());
    });
}

TEST_CASE("any registry value keeps what it does not read, and loses only the ops that are done") {
    const std::wstring good(L"\\??\\C:\\a.tmp\0\0\\??\\C:\\s\0!\\??\\C:\\t\0\\??\\C:\\x\0\\??\\C:\\y\0\0", 42);
    const std::string bytes(reinterpret_cast<const char*>(good.data()), good.size() * sizeof(wchar_t));
    test::FeedMutations(bytes, [](const std::string& damaged) {
        const std::wstring value(reinterpret_cast<const wchar_t*>(damaged.data()), damaged.size() / sizeof(wchar_t));
        const PendingOps ops = ReadRenameValue(value);
        const std::wstring kept = WriteRenameValue(ops, DoneMarks(ops.ops.size(), kKeep));
        CHECK(kept.size() == RenameValueLength(ops, DoneMarks(ops.ops.size(), kKeep)));
        const PendingOps again = ReadRenameValue(kept);
        CHECK(again.ops.size() == ops.ops.size());
        CHECK(again.unread == ops.unread);
        const PendingOps rest = ReadRenameValue(WriteRenameValue(ops, DoneMarks(ops.ops.size(), kDone)));
        CHECK(rest.ops.empty());
        CHECK(rest.unread == ops.unread);
    });
}
