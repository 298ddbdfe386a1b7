// The EPROM leaf and the IRAM leaf of a chip with a "flash" object.
//
// EPROM leaf, set requests: 03 reads the status word (4 bytes, bit 0 busy);
// 02 bank len16 addr32 erases (length 0: the whole bank, else length x 4 KiB
// from address 0; bank 0xFF: every bank); 01 bank len16 addr32 data writes;
// 00 bank len16 addr32 reads, the reply carrying the bytes. Erased and never
// written bytes read 0xFF.
// IRAM leaf, set requests: 00 init, 01 00 len16 addr32 data write (after an
// init), 02 activate: the chip takes its new identity and leaves its wait state.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "chip_model.h"
#include "flash_leaves.h"
#include "sim_clock.h"

namespace kestrum_sim {

namespace {

// The payload of a write starts at this offset: one command byte, one bank byte, two length bytes
// and four address bytes.
constexpr size_t flash_header_size = 8;
constexpr uint8_t all_banks = 0xFF;
constexpr uint32_t erase_unit = 4096;

// The length counts bytes for a read or a write, but units of erase_unit for an erase.
struct flash_header {
    uint8_t command;
    uint8_t bank;
    uint32_t length;
    uint32_t address;
};

// Decodes the big-endian fields: 01 02 01 00 00 00 20 00 gives command 1, bank 2, length 256,
// address 0x2000. With fewer than 8 bytes it returns false and leaves `out` untouched.
bool read_header(const leaf_request& request, flash_header& out) {
    if (request.data_count < flash_header_size) return false;
    const uint8_t* d = request.data;
    out.command = d[0];
    out.bank = d[1];
    out.length = (uint32_t{d[2]} << 8) | d[3];
    out.address = (uint32_t{d[4]} << 24) | (uint32_t{d[5]} << 16) | (uint32_t{d[6]} << 8) | d[7];
    return true;
}

// The sum is made in 64 bits because address 0xFFFFFFFF plus length 2 would wrap to 1 in 32 bits
// and pass. An end equal to bank_size is still in range.
bool in_range(const flash_config& flash, uint32_t address, uint32_t length) {
    return uint64_t{address} + length <= flash.bank_size;
}

// Grows the memory only as far as the write needs; a gap before `address` is filled with 0xFF so
// that it reads as erased. Four bytes written at address 16 of an empty bank make it 20 bytes
// long. Callers check the range first, which also bounds the growth.
void write_bytes(std::vector<uint8_t>& memory, uint32_t address, const uint8_t* data, uint32_t length) {
    if (memory.size() < uint64_t{address} + length) memory.resize(uint64_t{address} + length, 0xFF);
    std::memcpy(memory.data() + address, data, length);
}

// Addresses past the stored end are answered without growing the vector, so a read never changes
// what flash_dump writes.
void read_bytes(const std::vector<uint8_t>& memory, uint32_t address, uint32_t length, uint8_t* out) {
    for (uint32_t i = 0; i < length; ++i) {
        const uint64_t at = uint64_t{address} + i;
        out[i] = at < memory.size() ? memory[at] : 0xFF;
    }
}

void erase(flash_config& flash, const flash_header& h) {
    auto erase_one = [&](std::vector<uint8_t>& memory) {
        if (h.length == 0) {
            memory.clear();
            return;
        }
        // Bytes past the stored end already read as erased, so the fill stops there: length 2
        // means 8192 bytes, but with 5000 stored only 5000 are filled. The vector keeps its size
        // here, while length 0 empties it.
        const uint64_t end = std::min<uint64_t>(uint64_t{h.length} * erase_unit, memory.size());
        std::fill(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
    };
    // Banks without an entry already read as erased, so visiting the existing ones is enough.
    if (h.bank == all_banks) {
        for (auto& [bank, memory] : flash.banks) erase_one(memory);
    } else {
        // Erasing a bank that was never written creates an empty entry for it, and flash_dump then
        // writes an empty file.
        erase_one(flash.banks[h.bank]);
    }
}

// The first status read starts the clocks of busy_ms and status_fail_ms. With busy_ms 500 and a
// first read at 1000, reads report busy before 1500 and idle from 1500 on.
void read_status(flash_config& flash, leaf_answer& answer) {
    const double now = sim_now_ms();
    if (flash.first_status_ms < 0) {
        flash.first_status_ms = now;
        // The maximum keeps a longer erase in force: busy until 2000 stays 2000 when this line
        // would give 1500.
        if (flash.busy_ms > 0) flash.busy_until_ms = std::max(flash.busy_until_ms, now + flash.busy_ms);
    }
    // Counted before the failure test, so failed reads also use up short_status_reads.
    ++flash.status_reads;
    if (flash.status_fail_ms > 0 && now < flash.first_status_ms + flash.status_fail_ms) {
        answer.status = status_failed;
        return;
    }
    const bool busy = flash.busy_until_ms > now;
    const uint8_t word[4] = {0, 0, 0, static_cast<uint8_t>(busy ? 1 : 0)};
    const size_t count = flash.status_reads <= flash.short_status_reads ? 2 : 4;
    // A short reply carries the last two bytes of the word, so the busy bit is still in its final
    // byte.
    std::memcpy(answer.data, word + (4 - count), count);
    answer.data_count = count;
}

bool eprom_serves(const chip_state& chip, uint32_t leaf_address) {
    return chip.config.flash.enabled && leaf_address == chip.config.flash.eprom_leaf;
}

bool iram_serves(const chip_state& chip, uint32_t leaf_address) {
    return chip.config.flash.enabled && leaf_address == chip.config.flash.iram_leaf;
}

void not_supported(chip_state&, const leaf_request&, leaf_answer& answer) { answer.status = status_not_supported; }

void eprom_set(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    flash_config& flash = chip.config.flash;
    if (request.data_count == 0) {
        answer.status = status_wrong_input;
        return;
    }
    // A status request may be the command byte alone, so it is answered before the header check.
    if (request.data[0] == 3) {
        read_status(flash, answer);
        return;
    }
    flash_header h{};
    if (!read_header(request, h)) {
        answer.status = status_wrong_input;
        return;
    }
    const double now = sim_now_ms();
    switch (h.command) {
    case 2:
        if (flash.busy_until_ms > now) {
            answer.status = status_not_ready;
            return;
        }
        // The contents change at once; the busy time only affects later status reads and erases.
        erase(flash, h);
        if (flash.erase_ms > 0) flash.busy_until_ms = now + flash.erase_ms;
        return;
    case 1:
        // read_header has made sure of at least 8 bytes, so the subtraction cannot wrap. Bank 0xFF
        // names no single bank and is refused.
        if (request.data_count - flash_header_size != h.length || !in_range(flash, h.address, h.length) ||
            h.bank == all_banks) {
            answer.status = status_wrong_input;
            return;
        }
        write_bytes(flash.banks[h.bank], h.address, request.data + flash_header_size, h.length);
        return;
    case 0: {
        // The length is checked before read_bytes fills answer.data, so at most zeq_max_data bytes
        // go there.
        if (h.length > zeq_max_data || !in_range(flash, h.address, h.length) || h.bank == all_banks) {
            answer.status = status_wrong_input;
            return;
        }
        // find() is used because operator[] would add an entry for a bank that was only read, and
        // with it a dump file.
        auto found = flash.banks.find(h.bank);
        static const std::vector<uint8_t> blank;
        read_bytes(found != flash.banks.end() ? found->second : blank, h.address, h.length, answer.data);
        answer.data_count = h.length;
        return;
    }
    default:
        answer.status = status_wrong_input;
        return;
    }
}

void iram_set(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    flash_config& flash = chip.config.flash;
    if (request.data_count == 0) {
        answer.status = status_wrong_input;
        return;
    }
    switch (request.data[0]) {
    case 0:
        flash.iram.clear();
        flash.iram_ready = true;
        return;
    case 1: {
        flash_header h{};
        // The order of the tests matters: read_header must succeed before h is used and before 8
        // is subtracted. The IRAM shares the flash's bank_size as its limit.
        if (!read_header(request, h) || request.data_count - flash_header_size != h.length ||
            !in_range(flash, h.address, h.length)) {
            answer.status = status_wrong_input;
            return;
        }
        // Tested after the format, so a malformed write gets status_wrong_input even without an
        // init.
        if (!flash.iram_ready) {
            answer.status = status_failed;
            return;
        }
        write_bytes(flash.iram, h.address, request.data + flash_header_size, h.length);
        return;
    }
    case 2:
        if (!flash.iram_ready) {
            answer.status = status_failed;
            return;
        }
        // Another write or activate now needs a new init. The contents stay, so the dump still
        // shows what was loaded.
        flash.iram_ready = false;
        if (flash.has_iram_identity) {
            std::memcpy(chip.config.identity, flash.iram_identity, 8);
        } else {
            // Clears bit 0 of the last identity byte and keeps the rest: 0x13 becomes 0x12.
            chip.config.identity[7] &= 0xFE;
        }
        return;
    default:
        answer.status = status_wrong_input;
        return;
    }
}

// write() may take only part of the data, so the loop goes on from `done`. Truncating keeps the
// tail of a longer earlier file out of the new one.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

// The dump setting is a plain prefix, not a folder: "out/a_" gives out/a_bank0.bin and
// out/a_iram.bin. Bank numbers are decimal.
void flash_dump(const chip_model& model) {
    for (const chip_state& chip : model.chips) {
        const flash_config& flash = chip.config.flash;
        if (!flash.enabled || flash.dump.empty()) continue;
        for (const auto& [bank, memory] : flash.banks) write_file(flash.dump + "bank" + std::to_string(bank) + ".bin", memory);
        write_file(flash.dump + "iram.bin", flash.iram);
    }
}

// A const object at namespace scope has internal linkage by default; this declaration gives it
// external linkage so that other files can refer to it.
extern const leaf_ops eprom_leaf_ops;
constexpr leaf_ops eprom_leaf_ops{
    .name = "eprom",
    .serves = eprom_serves,
    .get = not_supported,
    .set = eprom_set,
    .get_params = not_supported,
};

extern const leaf_ops iram_leaf_ops;
constexpr leaf_ops iram_leaf_ops{
    .name = "iram",
    .serves = iram_serves,
    .get = not_supported,
    .set = iram_set,
    .get_params = not_supported,
};

}  // namespace kestrum_sim
