// Reading the files a user hands the program (information and interface
// files, scripts) with every way they can be wrong caught up front: missing,
// a folder, a device or pipe, unreadable, larger than the file kind allows.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t kPLMaxJsonFile = size_t{1} << 20;     // information and interface files
constexpr size_t kPLMaxScriptFile = size_t{16} << 20;  // headless scripts

// Reads the regular file at `path` whole. `what` names the kind of file for
// messages ("interface file"). On failure answers false with one line in
// `error`: "PATH: problem".
bool PLReadTextFile(const std::string& path, const char* what, size_t limit, std::string& text, std::string& error);

// Why `path` cannot be read as a file of kind `what`, or "" when it looks
// readable: missing, a folder, not a regular file, no read permission.
std::string PLFileProblem(const std::string& path, const char* what);
