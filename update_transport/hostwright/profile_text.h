// Reading, classifying and writing the lines of a profile file.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace transport {

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

void AppendSection(std::string& text, std::string_view name, std::initializer_list<KeyValue> keys);

// The whole input of a conversion, as one block. Its size is not cut to 16 bits: a larger input is read whole.
class CByteBuffer {
public:
    explicit CByteBuffer(std::string bytes) : bytes_(std::move(bytes)) {}

    std::string_view Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class CWholeFile {
public:
    explicit CWholeFile(const std::string& path);

    bool WasRead() const { return buffer_.has_value(); }
    // The next line without its control characters; nothing at the end. CR LF, CR and LF each end a line.
    std::optional<std::string> ReadLine();

private:
    std::optional<CByteBuffer> buffer_;
    size_t position_ = 0;
};

// A view of one line: the text must outlive it.
class CProfileLine {
public:
    explicit CProfileLine(std::string_view text) : text_(text) {}

    bool IsSection() const;
    bool IsKeyValue() const { return text_.find('=') != std::string_view::npos; }
    // Between the first "[" and the last "]"; empty without the latter.
    std::string_view GetSectionName() const;
    // At the first "=".
    KeyValue SplitKeyValue() const;

private:
    std::string_view text_;
};

// Nothing reaches the disk before Commit, and a failure there leaves an existing file as it was.
class CLineWriter {
public:
    explicit CLineWriter(std::string path) : path_(std::move(path)) {}

    void WriteLine(std::string_view line);
    bool Commit() const;

private:
    std::string path_;
    std::string text_;
};

}  // namespace transport
