#include "bank_description.h"

#include "text_words.h"

namespace mkimage {

namespace {

// Which kinds of bank take a key.
enum key_use { FIRMWARE = 1, UPT = 2, BOTH = 3 };

struct number_key {
    const char* name;
    key_use use;
    uint64_t max;
    uint32_t bank_line::*field;
    bool bank_line::*given;  // or null
};

constexpr number_key NUMBER_KEYS[] = {
    {"start", BOTH, 0xFFFFFFFF, &bank_line::start, &bank_line::start_given},
    {"size", BOTH, 0xFFFFFFFF, &bank_line::size, &bank_line::size_given},
    {"offset", FIRMWARE, 0xFFFFFFFF, &bank_line::offset, &bank_line::offset_given},
    {"parent", BOTH, 0xFFFFFFFF, &bank_line::parent, nullptr},
};

struct board_key {
    const char* name;
    uint64_t max;
    uint32_t board_description::*field;
};

constexpr board_key BOARD_KEYS[] = {
    {"setup", 1023, &board_description::setup},
    {"board", 255, &board_description::board},
    {"device", 15, &board_description::device},
    {"file-version", 1023, &board_description::file_version},
};

struct text_key {
    const char* name;
    key_use use;
    std::string bank_line::*field;
    std::string identity_choice::*identity_field;
};

constexpr text_key TEXT_KEYS[] = {
    {"file", FIRMWARE, &bank_line::file, nullptr},
    {"leaves", UPT, &bank_line::file, nullptr},
    {"family", BOTH, nullptr, &identity_choice::family},
    {"fw-version", BOTH, nullptr, &identity_choice::fw_version},
    {"side", BOTH, nullptr, &identity_choice::side},
    {"identity", BOTH, nullptr, &identity_choice::identity},
};

const char* kind_name(bool is_upt) {
    return is_upt ? "upt" : "firmware";
}

bool fits(key_use use, bool is_upt) {
    return (use & (is_upt ? UPT : FIRMWARE)) != 0;
}

// Sets one key of the bank; false with a message.
bool take_key(bank_line& bank, const std::string& name, const std::string& value, std::string& error) {
    for (const text_key& key : TEXT_KEYS) {
        if (name == key.name && fits(key.use, bank.is_upt)) {
            std::string& field = key.field != nullptr ? bank.*key.field : bank.identity.*key.identity_field;
            field = value;
            return true;
        }
    }
    for (const number_key& key : NUMBER_KEYS) {
        if (name == key.name && fits(key.use, bank.is_upt)) {
            uint64_t number = 0;
            if (!read_number(value, key.max, number)) {
                error = name + "=" + value + " is not a number (0x... for hexadecimal) below 2^32";
                return false;
            }
            bank.*key.field = static_cast<uint32_t>(number);
            if (key.given != nullptr) {
                bank.*key.given = true;
            }
            return true;
        }
    }
    for (const board_key& key : BOARD_KEYS) {
        if (name == key.name && bank.is_upt) {
            uint64_t number = 0;
            if (!read_number(value, key.max, number)) {
                error = name + "=" + value + " is not a number from 0 to " + std::to_string(key.max);
                return false;
            }
            bank.board.*key.field = static_cast<uint32_t>(number);
            return true;
        }
    }
    error = "a " + std::string(kind_name(bank.is_upt)) + " bank has no key '" + name + "'";
    return false;
}

}  // namespace

bool read_bank_description(const std::string& text, std::vector<bank_line>& out, std::string& error) {
    out.clear();
    return each_line_words(text, error, [&](int line, const std::vector<std::string>& words, std::string& why) {
        bank_line bank;
        bank.line = line;
        if (words[0] != "firmware" && words[0] != "upt") {
            why = "a bank line begins with its kind, firmware or upt, not '" + words[0] + "'";
            return false;
        }
        bank.is_upt = words[0] == "upt";
        std::vector<std::string> seen;
        for (size_t w = 1; w < words.size(); ++w) {
            const size_t equals = words[w].find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == words[w].size()) {
                why = "'" + words[w] + "' is not key=value";
                return false;
            }
            const std::string name = words[w].substr(0, equals);
            for (const std::string& earlier : seen) {
                if (earlier == name) {
                    why = "key '" + name + "' given twice";
                    return false;
                }
            }
            seen.push_back(name);
            if (!take_key(bank, name, words[w].substr(equals + 1), why)) {
                return false;
            }
        }
        if (bank.file.empty()) {
            why = bank.is_upt ? "a upt bank needs leaves=LIST" : "a firmware bank needs file=BINARY";
            return false;
        }
        out.push_back(std::move(bank));
        return true;
    });
}

bank_plan plan_of(const bank_line& line) {
    bank_plan bank;
    bank.line = line.line;
    bank.is_upt = line.is_upt;
    bank.parent = line.parent;
    bank.start_given = line.start_given;
    bank.start = line.start;
    bank.size_given = line.size_given;
    bank.size = line.size;
    return bank;
}

}  // namespace mkimage
