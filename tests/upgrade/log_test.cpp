#include <richedit.h>

#include "tests/support/image.h"
#include "tests/upgrade/oldsweep_library.h"
#include "upgrade/osw_log.h"
#include "win32/file.h"

namespace {

constexpr char kStarted[] = "Oldsweep InitInstance - logging session started.";
constexpr char kStopped[] = "Oldsweep ExitInstance - logging session stopped.";

// The start of an MFC rich-edit control object of the 32-bit class library: the virtual-table pointer, the six words
// of the command-target base, then the window class's members, the window handle first.
struct MfcRichEditCtrl {
    const void* virtual_table = nullptr;
    DWORD command_target[6] = {};
    HWND m_hWnd = nullptr;
    DWORD window_members[8] = {};
};
static_assert(offsetof(MfcRichEditCtrl, m_hWnd) == OSW_TRACE_WINDOW_HANDLE_OFFSET);

// A rich-edit control of the test's own, held in an object as the install script's dialog holds one.
class RichEdit {
public:
    RichEdit() : library_(LoadLibraryA("riched20.dll")) {
        REQUIRE(static_cast<bool>(library_));
        window_ = CreateWindowExA(0, "RichEdit20A", "", WS_OVERLAPPEDWINDOW | ES_MULTILINE, 0, 0, 400, 300, nullptr,
                                  nullptr, nullptr, nullptr);
        REQUIRE(window_ != nullptr);
        control.m_hWnd = window_;
    }
    ~RichEdit() {
        if (IsWindow(window_)) DestroyWindow(window_);
    }

    void Destroy() { DestroyWindow(window_); }

    // Each paragraph, with whether its first character is bold.
    std::vector<std::pair<std::string, bool>> Paragraphs() const {
        std::vector<std::pair<std::string, bool>> paragraphs;
        const int length = GetWindowTextLengthA(window_);
        std::string text(length + 1, '\0');
        GetWindowTextA(window_, text.data(), length + 1);
        text.resize(text.find('\0'));
        std::erase(text, '\n');
        LONG at = 0;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\r', start);
            const std::string line = text.substr(start, end - start);
            CHARRANGE range{at, at + 1};
            SendMessageA(window_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
            CHARFORMATA format{};
            format.cbSize = sizeof format;
            SendMessageA(window_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
            paragraphs.emplace_back(line, (format.dwEffects & CFE_BOLD) != 0);
            at += static_cast<LONG>(line.size()) + 1;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return paragraphs;
    }

    HWND Window() const { return window_; }

    MfcRichEditCtrl control;

private:
    win32::Library library_;
    HWND window_ = nullptr;
};

using Paragraphs = std::vector<std::pair<std::string, bool>>;

}  // namespace

namespace doctest {
template <>
struct StringMaker<std::pair<std::string, bool>> {
    static String convert(const std::pair<std::string, bool>& line) {
        return (line.first + (line.second ? " (bold)" : "")).c_str();
    }
};
}  // namespace doctest

TEST_CASE("the library exports its documented names and no others") {
    CHECK(test::ImageFile(test::DistPath("Oldsweep.dll")).ExportedNames() ==
          test::Names{"CompleteQVBConversion", "ConvertQVBItems", "DetectInstallations", "ExamineLockedFileOps",
                      "ExamineVersionInfo", "GetProductDetailString", "GetProductFlags", "GetProductPath1",
                      "GetProductPath2", "GetProductType", "GetQVBCompletedItemCount", "GetQVBConvertedItemCount",
                      "GetQVBIntermediatePath", "IsUninstallSupported", "RestoreConfigOptions", "SetNewTargetPath",
                      "SetPTRACE", "SetQVBIntermediatePath", "UninstallProduct"});
}

TEST_CASE("without a log folder no file is written, and the trace window shows every line, entry lines in bold") {
    const test::ScopedKey maker(HKEY_LOCAL_MACHINE, test::kMakerKey);
    RichEdit edit;
    {
        const test::Oldsweep library;
        library.SetPTRACE(&edit.control);
        CHECK(library.IsUninstallSupported(0) == 0);
        CHECK(library.SetNewTargetPath("C:\\New\\") == 1);
        CHECK(library.SetNewTargetPath("") == 0);
        CHECK(library.SetNewTargetPath(nullptr) == 0);
        CHECK(library.ExamineVersionInfo("C:\\missing", OSW_FILES_ALL) == 0);
        CHECK(library.ExamineVersionInfo("C:\\windows", 7) == 1);
    }
    CHECK(edit.Paragraphs() == Paragraphs{{"IsUninstallSupported(nIndex=0)", true},
                                          {"IsUninstallSupported(nIndex=0) returned 0", false},
                                          {"SetNewTargetPath(pBuf=C:\\New\\)", true},
                                          {"SetNewTargetPath(pBuf=C:\\New\\) returned 1", false},
                                          {"ExamineVersionInfo()", true},
                                          {"ExamineVersionInfo() returned 0", false},
                                          {"ExamineVersionInfo()", true},
                                          {"ExamineVersionInfo() returned 1", false}});
}

TEST_CASE("plain lines that follow each other in the trace window all stay plain") {
    RichEdit edit;
    {
        const test::Oldsweep library;
        library.SetPTRACE(&edit.control);
        library.DetectInstallations();
    }
    const Paragraphs paragraphs = edit.Paragraphs();
    REQUIRE(paragraphs.size() > 10);
    for (const auto& paragraph : paragraphs) {
        CAPTURE(paragraph.first);
        CHECK(paragraph.second == paragraph.first.ends_with("()"));
    }
}

TEST_CASE("an object that cannot be read, or whose handle is no window, is passed over, and the file has it all") {
    const test::LogFolder logs;
    RichEdit edit;
    void* const unreadable = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    REQUIRE(unreadable != nullptr);
    {
        const test::Oldsweep library;
        MfcRichEditCtrl no_window = edit.control;
        no_window.m_hWnd = reinterpret_cast<HWND>(0x1234);
        const void* const controls[] = {&no_window, unreadable, reinterpret_cast<const void*>(0x10)};
        for (const void* control : controls) {
            library.SetPTRACE(control);
            library.IsUninstallSupported(1);
        }
        CHECK(edit.Paragraphs().empty());
        // The handle is read anew for every line.
        MfcRichEditCtrl later;
        library.SetPTRACE(&later);
        library.IsUninstallSupported(2);
        later.m_hWnd = edit.Window();
        library.IsUninstallSupported(3);
        CHECK(edit.Paragraphs() == Paragraphs{{"IsUninstallSupported(nIndex=3)", true},
                                              {"IsUninstallSupported(nIndex=3) returned 0", false}});
        edit.Destroy();
        library.IsUninstallSupported(4);
        library.SetPTRACE(nullptr);
    }
    VirtualFree(unreadable, 0, MEM_RELEASE);
    CHECK(logs.Lines() == test::Names{kStarted, "IsUninstallSupported(nIndex=1)",
                                      "IsUninstallSupported(nIndex=1) returned 0", "IsUninstallSupported(nIndex=1)",
                                      "IsUninstallSupported(nIndex=1) returned 0", "IsUninstallSupported(nIndex=1)",
                                      "IsUninstallSupported(nIndex=1) returned 0", "IsUninstallSupported(nIndex=2)",
                                      "IsUninstallSupported(nIndex=2) returned 0", "IsUninstallSupported(nIndex=3)",
                                      "IsUninstallSupported(nIndex=3) returned 0", "IsUninstallSupported(nIndex=4)",
                                      "IsUninstallSupported(nIndex=4) returned 0", kStopped});
}

TEST_CASE("the log folder is created, and each load writes a log of its own that no one else can open meanwhile") {
    const test::LogFolder logs;
    for (const char* name : {"Osw.Log", "Osw0.Log", "Osw01.Log"}) {
        const test::Oldsweep library;
        CHECK_FALSE(win32::File::OpenForReading(logs.Path() + "\\" + name));
    }
    CHECK(test::ListTree(logs.Path()) == test::Names{"Osw.Log", "Osw0.Log", "Osw01.Log"});
    CHECK(logs.Lines("Osw01.Log") == test::Names{kStarted, kStopped});
}

TEST_CASE("with OswLogCommit the log can be read between lines") {
    const test::LogFolder logs(true);
    const test::Oldsweep library;
    CHECK(logs.Lines() == test::Names{kStarted, "Oldsweep log will be committed on each write. (OswLogCommit)"});
    library.IsUninstallSupported(0);
    CHECK(logs.Lines().back() == "IsUninstallSupported(nIndex=0) returned 0");
}

TEST_CASE("a line gets CR LF unless it ends with a line feed, and a locked file loses only that line") {
    const test::LogFolder logs(true);
    upgrade::OswLog log;
    log.Start();
    REQUIRE(log.FilePath() == logs.Path() + "\\Osw.Log");
    CHECK(log.Write("ends\n") == 1);
    log.Write("carriage\r");
    {
        const auto locked = win32::File::Open(log.FilePath(), GENERIC_READ, 0, OPEN_EXISTING);
        REQUIRE(locked.has_value());
        log.Write("lost");
    }
    log.Write("plain", true);
    log.Stop();
    CHECK(test::FileBytes(log.FilePath()) == std::string(kStarted) +
                                                 "\r\nOldsweep log will be committed on each write. (OswLogCommit)\r\n"
                                                 "ends\ncarriage\r\r\nplain\r\n" +
                                                 kStopped + "\r\n");
}

TEST_CASE("a log folder that cannot be made leaves the log off, and the library loads") {
    const test::TempFolder folder;
    test::PutFile(folder / "file");
    test::PutValue(HKEY_LOCAL_MACHINE, test::kMakerKey, "OswLogPath", folder / "file\\logs");
    upgrade::OswLog log;
    log.Start();
    CHECK(log.FilePath().empty());
    const test::Oldsweep library;
    CHECK(library.IsUninstallSupported(0) == 0);
    win32::Key::Open(HKEY_LOCAL_MACHINE, test::kMakerKey, KEY_SET_VALUE)->DeleteValue("OswLogPath");
}
