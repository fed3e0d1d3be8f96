// What a board hands the door besides its command line: the drop file on
// disk (or the node directory that holds it), and the handle of the caller's
// line that the drop file names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "devices/door/door_dropfile.h"

namespace platform {

// No board writes a drop file near this size: a larger file is not one.
inline constexpr size_t kLargestDropFile = 64 * 1024;

// The drop file at path, or the one a node directory holds; name: the file's
// own name, which tells its form. Nothing, with the path and the cause in
// error, when there is none to read or it is larger than kLargestDropFile.
std::optional<std::string> ReadDropFile(std::filesystem::path path, std::string& name,
                                        std::string& error);

// Whether the handle a drop file names is open, and of the kind it says.
bool HandleFits(const DropFile& drop, std::string& error);

}  // namespace platform
