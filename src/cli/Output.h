#pragma once
#include "search/FoundFiles.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using quelvo::FoundFiles;

// Writes all of text to fd, riding out short writes and signals. False with
// errno set on failure.
bool WriteFully(int fd, std::string_view text);

// Text as a terminal should get it: a file's name may hold control
// characters, which a terminal takes for commands (an escape sequence can
// move the cursor, rewrite what is shown, retitle the window). Each such
// character (C0 and C1, and DEL) shows as '?', as find and ls show them;
// line breaks and tabs stay, since the output's own lines need them.
std::string ForTerminal(std::string_view text);

// ForTerminal, and every line break, carriage return and tab too: for a
// name, or a message line that quotes one, whose own line breaks would pass
// for the output's (one file shown as two lines, a line drawn over by what
// follows a carriage return).
std::string NameForTerminal(std::string_view text);

// WriteFully, through ForTerminal when fd is a terminal: files and pipes
// get every byte as it is.
bool WriteShown(int fd, std::string_view text);
// One line: text and a line break, text through NameForTerminal when fd is
// a terminal.
bool WriteLineShown(int fd, std::string_view text);

// A result on its way to a file descriptor: text is gathered in a buffer of
// a fixed size and written whenever it fills, so a result of any size is
// written as it is formatted and never held whole. The first failure is
// kept; nothing is written after it. A terminal gets the text through
// ForTerminal.
class OutputSink {
public:
    explicit OutputSink(int fd);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    OutputSink& operator<<(std::string_view text);
    OutputSink& operator<<(char c);
    // Writes what is buffered. False when any write failed (see Error()).
    bool Flush();
    int Error() const { return error_; } // errno of the first failed write
    bool Terminal() const { return terminal_; }
    // A name, through NameForTerminal on a terminal.
    OutputSink& Name(std::string_view text);

private:
    static constexpr std::size_t kCapacity = 64 * 1024;
    void Drain();

    int fd_;
    bool terminal_;
    std::string buffer_;
    int error_ = 0;
};

// The result's groups: store positions of records that are each other's
// twins (equal GroupKey), groups in order of their first member, members in
// store order. A record without a key stands alone. Each group reads as a
// span of positions; all of them share one array, so a result of a million
// records costs a few bytes a record here, not a list and a map node each.
class ResultGroups {
public:
    ResultGroups(const FoundFiles& store, bool filesMode);
    ResultGroups(const ResultGroups&) = delete;
    ResultGroups& operator=(const ResultGroups&) = delete;
    ResultGroups(ResultGroups&&) noexcept = default; // the spans stay valid
    ResultGroups& operator=(ResultGroups&&) noexcept = default;
    ~ResultGroups() = default;

    auto begin() const { return groups_.begin(); }
    auto end() const { return groups_.end(); }
    std::size_t size() const { return groups_.size(); }
    std::span<const std::size_t> operator[](std::size_t g) const { return groups_[g]; }

private:
    std::vector<std::size_t> members_;
    std::vector<std::span<const std::size_t>> groups_;
};
inline ResultGroups GroupsOf(const FoundFiles& store, bool filesMode) {
    return ResultGroups(store, filesMode);
}

// Saved-list lines (the GUI's "Save list..." format).
void WriteList(OutputSink& out, const FoundFiles& store, bool filesMode);
// One path per line, a blank line between groups.
void WriteGroups(OutputSink& out, const FoundFiles& store, bool filesMode);
// A JSON document. A text that is not valid UTF-8 (paths and tags are raw
// bytes) is written with every invalid byte as U+FFFD, and its exact bytes
// follow in a sibling member "<name>_base64". locations: the search's, each
// written with the device and inode of the folder it names now; every file
// comes with the device and inode it was listed with, its size, its
// modification time ("mtime_ns": nanoseconds since 1970, null when it can no
// longer be looked at), and "kept": true on the first of its group.
void WriteJson(OutputSink& out, const FoundFiles& store, bool filesMode,
               const std::vector<std::string>& locations = {});
