#include "upgrade/pending_operations.h"

#include "tests/support/test.h"

using namespace upgrade;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs PairsOf(const PendingOps& ops) {
    Pairs pairs;
    for (const PendingOp& op : ops.ops) pairs.emplace_back(op.source, op.target);
    return pairs;
}

PendingOps OpsOf(const Pairs& pairs) {
    PendingOps ops;
    for (const auto& [source, target] : pairs) {
        PendingOp& op = ops.ops.emplace_back();
        op.source = source;
        op.target = target;
    }
    return ops;
}

// The strings, each with its NUL, and the closing NUL.
std::wstring Multi(const std::vector<std::wstring>& strings) {
    std::wstring value;
    for (const std::wstring& text : strings) value.append(text).append(1, L'\0');
    return value.append(1, L'\0');
}

}  // namespace

TEST_CASE("the registry value reads as its ops, and writes back to the bytes it was read from") {
    const struct {
        std::wstring data;
        Pairs ops;
        std::wstring unread;
    } cases[] = {
        // Nothing but NULs is no op, and stays as it is.
        {Multi({L""}), {}, Multi({L""})},
        {Multi({L"\\??\\C:\\a.tmp", L""}), {{"C:\\a.tmp", ""}}, L""},
        {Multi({L"\\??\\C:\\a", L"!\\??\\C:\\b"}), {{"C:\\a", "C:\\b"}}, L""},
        // A rename without "!" is a form that is not read: it and all after it stay as they were.
        {Multi({L"\\??\\C:\\x", L"", L"\\??\\C:\\a", L"\\??\\C:\\b", L"\\??\\C:\\y", L""}),
         {{"C:\\x", ""}},
         Multi({L"\\??\\C:\\a", L"\\??\\C:\\b", L"\\??\\C:\\y", L""})},
        // A source at the very end, without its partner or its NUL.
        {Multi({L"\\??\\C:\\x", L""}).substr(0, 10) + L"\\??\\C:\\cut", {{"C:\\x", ""}}, L"\\??\\C:\\cut"},
        {Multi({L"\\??\\C:\\x", L"!\\??\\"}), {}, Multi({L"\\??\\C:\\x", L"!\\??\\"})},
    };
    for (const auto& c : cases) {
        CAPTURE(win32::ToAnsi(c.data));
        const PendingOps read = ReadRenameValue(c.data);
        CHECK(PairsOf(read) == c.ops);
        CHECK(read.unread == c.unread);
        const DoneMarks keep(read.ops.size(), kKeep);
        const std::wstring written = WriteRenameValue(read, keep);
        CHECK(written.size() == RenameValueLength(read, keep));
        if (!c.ops.empty() || !c.unread.empty()) CHECK(written == c.data);
    }
}

TEST_CASE("a write-back of the registry value drops the done ops and keeps names the code page lacks") {
    const std::wstring data =
        Multi({L"\\??\\C:\\\x4E2D.dll", L"", L"\\??\\C:\\gone", L"", L"\\??\\C:\\a", L"!\\??\\C:\\b"});
    const PendingOps read = ReadRenameValue(data);
    REQUIRE(read.ops.size() == 3);
    CHECK_FALSE(read.ops[0].exact);
    CHECK(read.ops[2].exact);
    CHECK(WriteRenameValue(read, {kKeep, kDone, kKeep}) ==
          Multi({L"\\??\\C:\\\x4E2D.dll", L"", L"\\??\\C:\\a", L"!\\??\\C:\\b"}));
    CHECK(WriteRenameValue(read, {kDone, kDone, kDone}).empty());
    CHECK(RenameValueLength(read, {kDone, kDone, kDone}) == 0);
}

TEST_CASE("only the lines of the rename section are ops, and only the key NUL deletes") {
    const std::string text =
        "[Settings]\r\nC:\\NOT.DLL=C:\\OP.DLL\r\n"
        "[rename]\r\nnul=C:\\X.DLL\r\nNULFILE=C:\\Y\r\nC:\\B.DLL=C:\\A.DLL\r\n=C:\\NOKEY\r\nNUL=\r\njunk\r\n"
        "[Other]\r\nNUL=C:\\KEEP.DLL\r\n"
        "[RENAME]\r\nNUL=C:\\LAST.DLL";
    CHECK(PairsOf(ReadWininit(text)) ==
          Pairs{{"C:\\X.DLL", ""}, {"C:\\Y", "NULFILE"}, {"C:\\A.DLL", "C:\\B.DLL"}, {"C:\\LAST.DLL", ""}});
}

TEST_CASE("a line cut by any block boundary or longer than a block reads whole") {
    const std::string long_source = "C:\\" + std::string(20000, 'L') + ".DLL";
    const std::string text = "[rename]\r\nNUL=" + long_source + "\r\nC:\\T=C:\\S\n";
    CHECK(PairsOf(ReadWininit(text)) == Pairs{{long_source, ""}, {"C:\\S", "C:\\T"}});
}

TEST_CASE("a write-back of WININIT.INI takes out done lines and leaves everything else in its place") {
    const struct {
        const char* name;
        std::string text;
        Pairs ops;
        DoneMarks marks;
        std::string written;
    } cases[] = {
        {"done lines go, other sections stay where they were",
         "; first\r\n[Settings]\r\nA=1\r\n[rename]\r\nNUL=C:\\X.DLL\r\nC:\\B=C:\\A\r\n[Later]\r\nB=2",
         {{"C:\\X.DLL", ""}, {"C:\\A", "C:\\B"}},
         {kDone, kKeep},
         "; first\r\n[Settings]\r\nA=1\r\n[rename]\r\nC:\\B=C:\\A\r\n[Later]\r\nB=2"},
        {"a missing op joins the first rename section; the last line gets its line end",
         "[rename]\r\nNUL=C:\\X.DLL",
         {{"C:\\X.DLL", ""}, {"C:\\NEW", ""}},
         {kKeep, kKeep},
         "[rename]\r\nNUL=C:\\X.DLL\r\nNUL=C:\\NEW\r\n"},
        {"an unrecognised line stays, and its delete is added while not done",
         "[rename]\r\nNULFILE=C:\\Y\r\n",
         {{"C:\\Y", ""}},
         {kKeep},
         "[rename]\r\nNULFILE=C:\\Y\r\nNUL=C:\\Y\r\n"},
        {"a done op that the file lacks is not added, and an empty section stays",
         "[rename]\r\n",
         {{"C:\\Y", ""}},
         {kDone},
         "[rename]\r\n"},
        {"without a rename section a new one ends the file",
         "[Settings]\r\nA=1",
         {{"C:\\Z", ""}},
         {kKeep},
         "[Settings]\r\nA=1\r\n[Rename]\r\nNUL=C:\\Z\r\n"},
        {"an emptied rename section goes, other sections stay",
         "[Other]\r\nA=1\r\n[Rename]\r\nnul=c:\\x.dll\r\n",
         {{"C:\\X.DLL", ""}},
         {kDone},
         "[Other]\r\nA=1\r\n"},
        {"a file of done ops alone is left empty",
         "[Rename]\r\nNUL=C:\\X\r\nC:\\B=C:\\A\r\n",
         {{"C:\\X", ""}, {"C:\\A", "C:\\B"}},
         {kDone, kDone},
         ""},
        {"an op that stands in two sections stays in both",
         "[rename]\r\nNUL=C:\\A\r\n[x]\r\n[rename]\r\nNUL=C:\\A\r\n",
         {{"C:\\A", ""}, {"C:\\A", ""}},
         {kKeep, kKeep},
         "[rename]\r\nNUL=C:\\A\r\n[x]\r\n[rename]\r\nNUL=C:\\A\r\n"},
        {"lines keep their own line ends",
         "[rename]\nNUL=C:\\KEEP\n\nNUL=C:\\GONE\r\n",
         {{"C:\\KEEP", ""}, {"C:\\GONE", ""}},
         {kKeep, kDone},
         "[rename]\nNUL=C:\\KEEP\n\n"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.name);
        CHECK(RewriteWininit(c.text, OpsOf(c.ops), c.marks) == c.written);
    }
}

TEST_CASE("an op is new unless the snapshot has it, letter case aside") {
    const PendingOps snapshot = OpsOf({{"C:\\A.DLL", ""}, {"c:\\s", "c:\\t"}});
    const PendingOps current = OpsOf({{"c:\\a.dll", ""}, {"C:\\S", "C:\\T"}, {"C:\\S", "C:\\T"}, {"C:\\S", ""}});
    DoneMarks flags;
    CHECK(CompareLockedFileOps(snapshot, current, flags) == 1);
    CHECK(flags == DoneMarks{0, 0, 0, 1});
    CHECK(CompareLockedFileOps({}, current, flags) == 4);
    CHECK(flags == DoneMarks{1, 1, 1, 1});
}
