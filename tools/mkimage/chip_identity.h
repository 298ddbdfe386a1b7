// Chip identities as images carry them: the FW info word (identity bytes 0-3)
// and the extended FW info word (bytes 4-7), each most significant byte
// first, made from a family and a version or taken as the identity leaf's
// 16 hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

namespace mkimage {

struct identity_words {
    uint32_t fw_info = 0;
    uint32_t extended_fw_info = 0;
};

// What the user said about the chip; an empty text was not given.
struct identity_choice {
    std::string family;      // BRESKA, QN41, QP52, QN63, QP7400, QP7500, QN8600 (any case)
    std::string fw_version;  // MAJOR.MINOR.BUILD, each 0 to 255
    std::string side;        // tx or rx: QN41 and BRESKA only, which need it
    std::string identity;    // 16 hexadecimal digits
};

// How the choice was spelled, for the messages: "--family QN41" on the
// command line, "family=QN41" in a bank description.
enum class spelling { option, key };

// The identity the choice names. False with a message when it names none,
// or names one in two ways.
[[nodiscard]] bool resolve_identity(const identity_choice& choice, spelling how, identity_words& out,
                                    std::string& error);

// The chip family value the identity decodes to, as kestrum numbers it: 0
// none, 1 BRESKA, 2 QN41, 3 QP52, 4 QN63, 5 QP7400, 6 QP7500, 7 QN8600.
[[nodiscard]] int identity_family(const identity_words& identity);

constexpr int FAMILY_QP52 = 3;

// "--name value" or "name=value".
std::string spelled(spelling how, const std::string& name, const std::string& value);

}  // namespace mkimage
