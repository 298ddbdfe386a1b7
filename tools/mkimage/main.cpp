// kestrum-mkimage: writes firmware images that kestrum's BURN accepts.
//   kestrum-mkimage IDENTITY [--offset N] -o IMAGE.hex|IMAGE.ihex BINARY
//   kestrum-mkimage --banks DESCRIPTION -o IMAGE.hex|IMAGE.ihex
//   kestrum-mkimage --leaves LIST IDENTITY [BOARD] -o FILE.upt
// The first puts the firmware header (MagicNumber and chip identity) at the
// image start and the binary behind it; the second writes a bank table and
// its banks from a description (bank_description.h); the third a UPT file
// of leaf values (leaf_list.h). The output's extension decides its word
// order, as it does for kestrum. Nothing is printed on success; a wrong
// command line or an unreadable input prints one line on standard error and
// ends with status 2, leaving the output file as it was.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bank_description.h"
#include "chip_identity.h"
#include "hex_output.h"
#include "image_layouts.h"
#include "leaf_list.h"
#include "text_words.h"
#include "upt_content.h"

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0"
#endif

namespace {

using namespace mkimage;

constexpr const char usage[] =
    "usage: kestrum-mkimage IDENTITY [--offset N] -o IMAGE.hex|IMAGE.ihex BINARY\n"
    "       kestrum-mkimage --banks DESCRIPTION -o IMAGE.hex|IMAGE.ihex\n"
    "       kestrum-mkimage --leaves LIST IDENTITY [BOARD] -o FILE.upt\n"
    "       kestrum-mkimage --help | --version\n"
    "IDENTITY: --family NAME --fw-version MAJOR.MINOR.BUILD [--side tx|rx] | --identity HEX16\n"
    "BOARD:    [--setup N] [--board N] [--device N] [--file-version N]\n";

constexpr const char help[] =
    "\n"
    "Writes an Intel HEX image that kestrum BURN, VERIFY and EXTRACT-FW recognise:\n"
    "  BINARY            the firmware, behind a header of MagicNumber 0xBADDC0DE and the chip identity\n"
    "  --banks FILE      a bank table image; FILE lists one bank a line (see kestrum-mkimage(1)):\n"
    "                      firmware file=app.bin family=QN63 fw-version=2.3.4 [start=A] [size=S]\n"
    "                      upt leaves=list.txt identity=D020340000000000 parent=1 setup=1 board=2\n"
    "  --leaves FILE     a UPT file of leaf values for LOAD; FILE lists '<leaf-address> <hex-data>' lines\n"
    "  -o, --output FILE the output: .hex (words most significant byte first), .ihex (least significant\n"
    "                    first), .upt (a UPT file); replaced only by a complete file\n"
    "  --family NAME     BRESKA, QN41, QP52, QN63, QP7400, QP7500 or QN8600, with\n"
    "  --fw-version V    the firmware version MAJOR.MINOR.BUILD, each 0 to 255, and for QN41 and BRESKA\n"
    "  --side tx|rx      the link side\n"
    "  --identity HEX16  or the identity itself: the 8 bytes of the identity leaf 00010300, as\n"
    "                    'kestrum PORT ZEQGET 00010300 8' prints them\n"
    "  --offset N        where the binary starts in the image (default 20, behind the header)\n"
    "  --setup, --board, --device, --file-version N   the board description of a UPT file\n"
    "  --help, --version this text, the version\n"
    "\n"
    "Exit status: 0 written, 2 a wrong command line, or an input that cannot be read or does not fit.\n";

struct command_line {
    std::string output, banks, leaves, binary, offset;
    identity_choice identity;
    board_description board;
    bool board_given = false;
    bool help = false, version = false;
};

// An option that takes a value, and where the value goes.
struct value_option {
    const char* name;
    const char* short_name;  // or null
    std::string* (*text)(command_line&);
    uint32_t board_description::*board;  // a number of the board description instead
    uint64_t board_max;
};

constexpr value_option VALUE_OPTIONS[] = {
    {"--output", "-o", [](command_line& c) { return &c.output; }, nullptr, 0},
    {"--banks", nullptr, [](command_line& c) { return &c.banks; }, nullptr, 0},
    {"--leaves", nullptr, [](command_line& c) { return &c.leaves; }, nullptr, 0},
    {"--offset", nullptr, [](command_line& c) { return &c.offset; }, nullptr, 0},
    {"--family", nullptr, [](command_line& c) { return &c.identity.family; }, nullptr, 0},
    {"--fw-version", nullptr, [](command_line& c) { return &c.identity.fw_version; }, nullptr, 0},
    {"--side", nullptr, [](command_line& c) { return &c.identity.side; }, nullptr, 0},
    {"--identity", nullptr, [](command_line& c) { return &c.identity.identity; }, nullptr, 0},
    {"--setup", nullptr, nullptr, &board_description::setup, 1023},
    {"--board", nullptr, nullptr, &board_description::board, 255},
    {"--device", nullptr, nullptr, &board_description::device, 15},
    {"--file-version", nullptr, nullptr, &board_description::file_version, 1023},
};

void write_text(FILE* stream, const std::string& text) {
    fwrite(text.data(), 1, text.size(), stream);
    fflush(stream);
}

int fail(const std::string& text) {
    write_text(stderr, "kestrum-mkimage: " + text + "\n");
    return 2;
}

int usage_error(const std::string& text) {
    return fail(text + "\nTry 'kestrum-mkimage --help'.");
}

// Reads the command line; false with a message.
bool read_command_line(int argc, char** argv, command_line& c, std::string& error) {
    std::vector<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--help" || word == "--version") {
            (word == "--help" ? c.help : c.version) = true;
            continue;
        }
        if (word.size() < 2 || word[0] != '-') {
            if (!c.binary.empty()) {
                error = "more than one binary file: '" + c.binary + "' and '" + word + "'";
                return false;
            }
            c.binary = word;
            continue;
        }
        std::string value;
        bool has_value = false;
        const size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            has_value = true;
        }
        const value_option* option = nullptr;
        for (const value_option& row : VALUE_OPTIONS) {
            if (word == row.name || (row.short_name != nullptr && word == row.short_name)) {
                option = &row;
            }
        }
        if (option == nullptr) {
            error = "unknown option '" + word + "'";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option '" + word + "' needs a value";
                return false;
            }
            value = argv[++i];
        }
        for (const std::string& earlier : given) {
            if (earlier == option->name) {
                error = "option '" + std::string(option->name) + "' given twice";
                return false;
            }
        }
        given.push_back(option->name);
        if (option->text != nullptr) {
            if (value.empty()) {
                error = "option '" + word + "' needs a value";
                return false;
            }
            *option->text(c) = value;
            continue;
        }
        uint64_t number = 0;
        if (!read_number(value, option->board_max, number)) {
            error = std::string(option->name) + " '" + value + "' is not a number from 0 to " +
                    std::to_string(option->board_max);
            return false;
        }
        c.board.*option->board = static_cast<uint32_t>(number);
        c.board_given = true;
    }
    return true;
}

enum class output_kind { hex, ihex, upt, other };

output_kind kind_of(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return output_kind::other;
    }
    const char* extension = path.c_str() + dot;
    if (strcasecmp(extension, ".hex") == 0) return output_kind::hex;
    if (strcasecmp(extension, ".ihex") == 0) return output_kind::ihex;
    if (strcasecmp(extension, ".upt") == 0) return output_kind::upt;
    return output_kind::other;
}

// The whole file, up to limit bytes; false with a message.
bool read_whole_file(const std::string& path, uint64_t limit, std::string& out, std::string& error) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + strerror(errno);
        return false;
    }
    out.clear();
    char chunk[65536];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0 && out.size() <= limit) {
        out.append(chunk, n);
    }
    const bool failed = ferror(file) != 0;
    const int saved = errno;
    fclose(file);
    if (failed) {
        error = "cannot read '" + path + "': " + strerror(saved);
        return false;
    }
    if (out.size() > limit) {
        error = "'" + path + "' is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    return true;
}

bool read_binary(const std::string& path, bytes& out, std::string& error) {
    std::string content;
    if (!read_whole_file(path, IMAGE_SPACE, content, error)) {
        return false;
    }
    if (content.empty()) {
        error = "binary '" + path + "' is empty";
        return false;
    }
    out.assign(content.begin(), content.end());
    return true;
}

// Text files (descriptions, leaf lists) are small.
constexpr uint64_t TEXT_LIMIT = 16 * 1024 * 1024;

// The binary starts behind the header, on a word.
bool offset_fits(uint64_t offset) {
    return offset >= FW_HEADER_SIZE && offset % 4 == 0;
}

const char* const OFFSET_RULE = " is not a multiple of 4 from 20 on (the header takes bytes 0 to 19)";

bool read_leaves(const std::string& path, std::vector<leaf_value>& leaves, std::string& error) {
    std::string text;
    if (!read_whole_file(path, TEXT_LIMIT, text, error)) {
        return false;
    }
    if (!read_leaf_list(text, leaves, error)) {
        error = path + ", " + error;
        return false;
    }
    return true;
}

// The leaves as a UPT file's data; with the list's path in the message.
bool leaves_as_upt(const std::string& path, const std::vector<leaf_value>& leaves, const identity_words& identity,
                   const board_description& board, upt_layout layout, upt_data& out, std::string& error) {
    if (!make_upt_data(leaves, identity, board, layout, out, error)) {
        error = path + ", " + error;
        return false;
    }
    return true;
}

// A path named in the description, relative to the description's folder.
std::string beside(const std::string& description, const std::string& path) {
    const size_t slash = description.rfind('/');
    if (path.empty() || path[0] == '/' || slash == std::string::npos) {
        return path;
    }
    return description.substr(0, slash + 1) + path;
}

bool bank_table_from(const std::string& description_path, image_map& out, std::string& error) {
    std::string text;
    if (!read_whole_file(description_path, TEXT_LIMIT, text, error)) {
        return false;
    }
    std::vector<bank_line> lines;
    if (!read_bank_description(text, lines, error)) {
        error = description_path + ", " + error;
        return false;
    }
    std::vector<bank_plan> banks;
    for (const bank_line& line : lines) {
        const std::string where = description_path + ", line " + std::to_string(line.line) + ": ";
        identity_words identity;
        if (!resolve_identity(line.identity, spelling::key, identity, error)) {
            error = where + error;
            return false;
        }
        bank_plan bank = plan_of(line);
        const std::string file = beside(description_path, line.file);
        if (line.is_upt) {
            std::vector<leaf_value> leaves;
            upt_data upt;
            if (!read_leaves(file, leaves, error) ||
                !leaves_as_upt(file, leaves, identity, line.board, upt_layout::full, upt, error)) {
                error = where + error;
                return false;
            }
            bank.content.pieces.push_back({0, reversed_words(upt.data)});
        } else {
            uint32_t offset = FW_HEADER_SIZE;
            bytes binary;
            if (line.offset_given) {
                if (!offset_fits(line.offset)) {
                    error = where + "offset=" + std::to_string(line.offset) + OFFSET_RULE;
                    return false;
                }
                offset = line.offset;
            }
            if (!read_binary(file, binary, error)) {
                error = where + error;
                return false;
            }
            bank.content = firmware_bank(identity, binary, offset);
        }
        banks.push_back(std::move(bank));
    }
    if (!bank_table_image(banks, out, error)) {
        error = description_path + (error.compare(0, 5, "line ") == 0 ? ", " : ": ") + error;
        return false;
    }
    return true;
}

const char* const IMAGE_NAMES = "name it IMAGE.hex or IMAGE.ihex";

}  // namespace

int main(int argc, char** argv) {
    command_line c;
    std::string error;
    if (!read_command_line(argc, argv, c, error)) {
        return usage_error(error);
    }
    if (c.help) {
        write_text(stdout, std::string(usage) + help);
        return 0;
    }
    if (c.version) {
        write_text(stdout, "kestrum-mkimage " KESTRUM_VERSION "\n");
        return 0;
    }
    const int modes = !c.binary.empty() + !c.banks.empty() + !c.leaves.empty();
    if (modes != 1) {
        return usage_error(modes == 0 ? "nothing to make: give a BINARY, --banks DESCRIPTION or --leaves LIST"
                                      : "give one of a BINARY, --banks DESCRIPTION and --leaves LIST");
    }
    if (c.output.empty()) {
        return usage_error("no output file: give -o FILE");
    }
    const bool identity_given = !c.identity.family.empty() || !c.identity.fw_version.empty() ||
                                !c.identity.side.empty() || !c.identity.identity.empty();
    const output_kind kind = kind_of(c.output);
    if (!c.banks.empty() && identity_given) {
        return usage_error("--banks takes the identities from the description; leave --family, --fw-version, "
                           "--side and --identity out");
    }
    if (c.leaves.empty() && c.board_given) {
        return usage_error("--setup, --board, --device and --file-version describe the board of a UPT file; "
                           "they go with --leaves");
    }
    if (c.binary.empty() && !c.offset.empty()) {
        return usage_error("--offset places a BINARY; it does not go with --banks or --leaves");
    }
    if (c.leaves.empty() && kind == output_kind::upt) {
        return usage_error("a firmware image cannot be a .upt file: kestrum reads a .upt file as a UPT file of "
                           "leaves; " + std::string(IMAGE_NAMES));
    }
    if (c.leaves.empty() && kind == output_kind::other) {
        return usage_error("output '" + c.output + "': kestrum tells the word order by the extension; " +
                           IMAGE_NAMES);
    }
    if (!c.leaves.empty() && kind != output_kind::upt) {
        return usage_error("output '" + c.output + "': kestrum tells a UPT file by its extension; name it FILE.upt");
    }

    identity_words identity;
    if (c.banks.empty() && !resolve_identity(c.identity, spelling::option, identity, error)) {
        return usage_error(error);
    }
    image_map map;
    if (!c.binary.empty()) {
        uint32_t offset = FW_HEADER_SIZE;
        if (!c.offset.empty()) {
            uint64_t value = 0;
            if (!read_number(c.offset, 0xFFFFFFFF, value) || !offset_fits(value)) {
                return usage_error("--offset " + c.offset + OFFSET_RULE);
            }
            offset = static_cast<uint32_t>(value);
        }
        bytes binary;
        if (!read_binary(c.binary, binary, error) || !single_image(identity, binary, offset, map, error)) {
            return fail(error);
        }
    } else if (!c.banks.empty()) {
        if (!bank_table_from(c.banks, map, error)) {
            return fail(error);
        }
    } else {
        // kestrum's LOAD reads the full header on QP52 chips and later, the short one on older chips.
        const upt_layout layout = identity_family(identity) >= FAMILY_QP52 ? upt_layout::full : upt_layout::short_header;
        if (layout == upt_layout::short_header && c.board_given) {
            return usage_error("a UPT file for chips older than QP52 has the short header, which holds no board "
                               "description; leave --setup, --board, --device and --file-version out");
        }
        std::vector<leaf_value> leaves;
        upt_data upt;
        if (!read_leaves(c.leaves, leaves, error) ||
            !leaves_as_upt(c.leaves, leaves, identity, c.board, layout, upt, error)) {
            return fail(error);
        }
        map.pieces.push_back({upt.address, upt.data});
    }
    // .ihex images carry every word least significant byte first; the bytes
    // of a UPT file are little-endian already.
    const image_map in_file_order = kind == output_kind::ihex ? reversed_words(map) : map;
    if (!write_file_whole(c.output, intel_hex_text(in_file_order), error)) {
        return fail(error);
    }
    return 0;
}
