// Command C: moving the caller's current drive and directory within the
// access rules (the CHDIR: level is the command table's, session/dispatch.cpp). Every refused or
// failed change leaves the drive and directory (that of the drive named too) as they were.
#pragma once

#include <string_view>

#include "host/host.h"

namespace fg {

constexpr size_t kChdirPathMax = 63;  // a chained or typed path, in characters

// arg is the chained path (empty: it is asked for); only the text up to its
// first space is used.
void change_directory(Host& h, std::string_view arg);
// Changes the file system's current drive and directory to path ("D:",
// "D:\DIR", "\DIR", "DIR", ".."). 0 on success; -1 after the error message,
// with drive and directory as they were.
[[nodiscard]] int try_change_dir(Host& h, std::string_view path);

}  // namespace fg
