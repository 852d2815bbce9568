// Files opened the way the Windows C run-time opens them in text mode, on every system:
// reads turn CR LF into LF, writes turn LF into CR LF. The path is given as the system builds
// it (with backslashes) and mapped to the native form here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// fopen with text-mode translation. `mode` is "r", "w" or "a" (a "b" makes it a plain binary
// fopen). Returns null with errno set on failure. The stream works with fprintf, fgets, fread.
std::FILE* openTextFile(const std::string& windowsPath, const char* mode);

// How much room a read text gets beyond its own size.
enum class TextReserve {
    Exact,
    // A sixteenth more and 4 KiB, so that insertions move the text's tail in place instead
    // of copying a large text to a new buffer.
    RoomForEdits,
};

// The whole file as a text-mode read delivers it, read with one allocation and converted in
// place; nullopt with errno set when it cannot be opened or read.
std::optional<std::string> readTextFile(const std::string& windowsPath,
                                        TextReserve reserve = TextReserve::Exact);

// As readTextFile, for a file that has to be a regular file: a named pipe, a device or a folder
// is refused before anything is read (a pipe without a writer would block forever), with errno
// EISDIR for a folder and EINVAL for the others.
std::optional<std::string> readRegularTextFile(const std::string& windowsPath,
                                               TextReserve reserve = TextReserve::Exact);

// Opens a file for reading without blocking on a named pipe; -1 with errno set as
// readRegularTextFile sets it when the file is not a regular file or cannot be opened.
int openRegularFile(const std::string& nativePath);

// Writes `text` in text mode, replacing the file. Returns false with errno set on failure.
bool writeTextFile(const std::string& windowsPath, const std::string& text);

// The number of characters a text-mode read of the file delivers; -1 when it cannot be opened.
long textFileSize(const std::string& windowsPath);

}  // namespace platform
