#include "leaf_list.h"

#include <cstdlib>

#include "text_words.h"

namespace mkimage {

bool read_leaf_list(const std::string& text, std::vector<leaf_value>& out, std::string& error) {
    out.clear();
    return each_line_words(text, error, [&](int line, const std::vector<std::string>& words, std::string& why) {
        leaf_value leaf;
        leaf.line = line;
        if (words.size() != 2) {
            why = "a leaf is '<leaf-address> <hex-data>', e.g. '00020001 0A0B0C'";
            return false;
        }
        // Eight hexadecimal digits, as kestrum's commands take a leaf address.
        if (!is_hex_digits(words[0], 8)) {
            why = "'" + words[0] + "' is not a leaf address of 8 hexadecimal digits";
            return false;
        }
        leaf.address = static_cast<uint32_t>(strtoul(words[0].c_str(), nullptr, 16));
        if (!read_hex_bytes(words[1], leaf.value)) {
            why = "'" + words[1] + "' is not hexadecimal data, two digits a byte";
            return false;
        }
        if (leaf.value.size() > UPT_LEAF_MAX) {
            why = "the value has " + std::to_string(leaf.value.size()) + " bytes; a leaf holds at most " +
                  std::to_string(UPT_LEAF_MAX);
            return false;
        }
        out.push_back(std::move(leaf));
        return true;
    });
}

}  // namespace mkimage
