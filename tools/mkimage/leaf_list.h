// The leaf list of a UPT file, one leaf a line as ZEQSET takes it:
//   <leaf-address> <hex-data>       e.g.  00020001 0A0B0C
// with '#' starting a comment and blank lines passed over.
#pragma once

#include <string>
#include <vector>

#include "upt_content.h"

namespace mkimage {

// False with "line N: what is wrong" when a line is not a leaf.
[[nodiscard]] bool read_leaf_list(const std::string& text, std::vector<leaf_value>& out, std::string& error);

}  // namespace mkimage
