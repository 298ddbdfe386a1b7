#include "chip_identity.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "text_words.h"

namespace mkimage {

namespace {

// Family codes are the high nibble of identity byte 0, widened by the high
// nibble of byte 6 when byte 3 has its extension bit.
struct family_row {
    const char* name;
    int value;      // kestrum's chip family value
    uint8_t code;   // the code written for it
    bool has_side;  // its identity says TX or RX
};

constexpr family_row FAMILIES[] = {
    {"BRESKA", 1, 1, true},   {"QN41", 2, 4, true},     {"QP52", 3, 12, false},  {"QN63", 4, 13, false},
    {"QP7400", 5, 20, false}, {"QP7500", 6, 28, false}, {"QN8600", 7, 32, false},
};

constexpr uint8_t EXTENSION_BIT = 0x02;  // in byte 3
constexpr uint8_t SIDE_TX = 0x10;        // bits 6-4 of byte 3 equal to 001

const family_row* family_named(const std::string& name) {
    for (const family_row& row : FAMILIES) {
        if (strcasecmp(row.name, name.c_str()) == 0) {
            return &row;
        }
    }
    return nullptr;
}

bool read_version_number(const char*& at, unsigned& out) {
    if (!isdigit(static_cast<unsigned char>(*at))) {
        return false;
    }
    char* end = nullptr;
    unsigned long value = strtoul(at, &end, 10);
    if (end - at > 3 || value > 255) {
        return false;
    }
    out = static_cast<unsigned>(value);
    at = end;
    return true;
}

bool read_fw_version(const std::string& text, unsigned& major, unsigned& minor, unsigned& build) {
    const char* at = text.c_str();
    return read_version_number(at, major) && *at++ == '.' && read_version_number(at, minor) && *at++ == '.' &&
           read_version_number(at, build) && *at == '\0';
}

bool read_identity_digits(const std::string& text, identity_words& out) {
    if (!is_hex_digits(text, 16)) {
        return false;
    }
    out.fw_info = static_cast<uint32_t>(strtoul(text.substr(0, 8).c_str(), nullptr, 16));
    out.extended_fw_info = static_cast<uint32_t>(strtoul(text.substr(8).c_str(), nullptr, 16));
    return true;
}

identity_words encode_identity(const family_row& family, unsigned major, unsigned minor, unsigned build, bool tx) {
    uint8_t b[8] = {};
    b[0] = static_cast<uint8_t>(((family.code & 0x0F) << 4) | (major >> 4));
    b[1] = static_cast<uint8_t>(((major & 0x0F) << 4) | (minor >> 4));
    b[2] = static_cast<uint8_t>(((minor & 0x0F) << 4) | (build & 0x0F));
    b[3] = tx ? SIDE_TX : 0;
    if (family.code > 0x0F || build > 0x0F) {
        b[3] |= EXTENSION_BIT;
        b[6] = static_cast<uint8_t>((family.code & 0xF0) | (build >> 4));
    }
    identity_words out;
    for (int i = 0; i < 4; ++i) {
        out.fw_info = (out.fw_info << 8) | b[i];
        out.extended_fw_info = (out.extended_fw_info << 8) | b[4 + i];
    }
    return out;
}

}  // namespace

std::string spelled(spelling how, const std::string& name, const std::string& value) {
    return how == spelling::option ? "--" + name + " " + value : name + "=" + value;
}

bool resolve_identity(const identity_choice& choice, spelling how, identity_words& out, std::string& error) {
    const std::string family_key = spelled(how, "family", "NAME");
    const std::string version_key = spelled(how, "fw-version", "MAJOR.MINOR.BUILD");
    const std::string identity_key = spelled(how, "identity", "HEX16");
    if (!choice.identity.empty()) {
        if (!choice.family.empty() || !choice.fw_version.empty() || !choice.side.empty()) {
            error = "give the chip as " + identity_key + " or as " + family_key + " with " + version_key +
                    ", not both";
            return false;
        }
        if (!read_identity_digits(choice.identity, out)) {
            error = spelled(how, "identity", "'" + choice.identity + "'") +
                    " is not 16 hexadecimal digits (the 8 bytes of the identity leaf 00010300)";
            return false;
        }
        return true;
    }
    if (choice.family.empty() || choice.fw_version.empty()) {
        error = choice.family.empty() && choice.fw_version.empty()
                    ? "no chip identity: give " + family_key + " with " + version_key + ", or " + identity_key
                : choice.family.empty() ? "no chip family: give " + family_key + " with the version"
                                        : "no firmware version: give " + version_key + " with the family";
        return false;
    }
    const family_row* family = family_named(choice.family);
    if (family == nullptr) {
        error = "unknown chip family '" + choice.family + "' (BRESKA, QN41, QP52, QN63, QP7400, QP7500, QN8600)";
        return false;
    }
    unsigned major = 0, minor = 0, build = 0;
    if (!read_fw_version(choice.fw_version, major, minor, build)) {
        error = spelled(how, "fw-version", "'" + choice.fw_version + "'") +
                " is not MAJOR.MINOR.BUILD with numbers from 0 to 255";
        return false;
    }
    bool tx = false;
    if (family->has_side) {
        if (strcasecmp(choice.side.c_str(), "tx") != 0 && strcasecmp(choice.side.c_str(), "rx") != 0) {
            error = choice.side.empty() ? std::string(family->name) + " identities name a side: give " +
                                              spelled(how, "side", "tx") + " or " + spelled(how, "side", "rx")
                                        : spelled(how, "side", "'" + choice.side + "'") + " is neither tx nor rx";
            return false;
        }
        tx = strcasecmp(choice.side.c_str(), "tx") == 0;
    } else if (!choice.side.empty()) {
        error = std::string(family->name) + " identities name no side: leave " + spelled(how, "side", choice.side) +
                " out";
        return false;
    }
    out = encode_identity(*family, major, minor, build, tx);
    return true;
}

int identity_family(const identity_words& identity) {
    const uint8_t b0 = static_cast<uint8_t>(identity.fw_info >> 24);
    const uint8_t b3 = static_cast<uint8_t>(identity.fw_info);
    const uint8_t b6 = static_cast<uint8_t>(identity.extended_fw_info >> 8);
    unsigned code = b0 >> 4;
    if (b3 & EXTENSION_BIT) {
        code |= b6 & 0xF0;
    }
    if (code >= 1 && code <= 3) return 1;
    if (code >= 4 && code <= 7) return 2;
    for (const family_row& row : FAMILIES) {
        if (row.value > 2 && row.code == code) {
            return row.value;
        }
    }
    return 0;
}

}  // namespace mkimage
