// Intel HEX text of an image: data records of 16 bytes that never cross a
// 16-byte boundary, an extended linear address record (type 4) before the
// first record of every 64 KiB segment above the first, and the end-of-file
// record; upper-case digits, LF line ends. The file is written whole or not
// at all.
#pragma once

#include <string>

#include "image_map.h"

namespace mkimage {

// The records of the pieces, in their byte order as given.
std::string intel_hex_text(const image_map& map);

// Writes text to path through a temporary file beside it, renamed into
// place: an existing file is replaced only by a complete one. False with a
// message naming the path and the reason.
[[nodiscard]] bool write_file_whole(const std::string& path, const std::string& text, std::string& error);

}  // namespace mkimage
