/*
 * Turns one request frame into the reply bytes of the chip it is addressed to. chip_model_answer
 * parses the frame, picks the chip, has a handler fill an answer and lays the scenario's override
 * over that before the reply is written. The chips are copies made by chip_model_init, so what a
 * handler changes in them lasts into later requests, until the model is initialised again. A frame
 * that cannot be parsed or finds no chip ends with code 2 and no reply.
 */
#include "chip_model.h"

#include <algorithm>
#include <cstring>

namespace kestrum_sim {

namespace {

bool same_destination(const zeq_destination& a, const zeq_destination& b) {
    return std::memcmp(a.mac, b.mac, 6) == 0 && std::memcmp(a.tpg, b.tpg, 2) == 0 && a.subsystem_id == b.subsystem_id;
}

const leaf_ops* handler_for(const chip_state& chip, uint32_t leaf_address) {
    leaf_handler_table table = leaf_handlers();
    for (size_t i = 0; i < table.count; ++i)
        if (table.entries[i]->serves(chip, leaf_address)) return table.entries[i];
    return nullptr;
}

// The drop comes before the extra bytes, so an override can replace the tail of an answer: 10 data
// bytes with 4 dropped and 2 added leave 8. A drop larger than the answer empties it, and extra
// bytes that would pass zeq_max_data are cut off.
void apply_override(const leaf_override& o, leaf_answer& answer, zeq_reply& reply) {
    if (o.has_status) answer.status = o.status;
    if (o.has_result) answer.result = o.result;
    size_t drop = std::min<size_t>(o.drop_bytes, answer.data_count);
    answer.data_count -= drop;
    size_t room = zeq_max_data - answer.data_count;
    size_t extra = std::min(o.extra_bytes.size(), room);
    if (extra > 0) std::memcpy(answer.data + answer.data_count, o.extra_bytes.data(), extra);
    answer.data_count += extra;
    if (o.has_reply_leaf) reply.leaf_address = o.reply_leaf;
}

}  // namespace

leaf_config* find_leaf(chip_state& chip, uint32_t leaf_address) {
    for (leaf_config& l : chip.config.leaves)
        if (l.address == leaf_address) return &l;
    return nullptr;
}

const leaf_config* find_leaf(const chip_state& chip, uint32_t leaf_address) {
    for (const leaf_config& l : chip.config.leaves)
        if (l.address == leaf_address) return &l;
    return nullptr;
}

// Without `return_all`, a value of 8 bytes gives 4 for size 4 and 8 for size 20: a short value is
// not padded.
void answer_with_value(const std::vector<uint8_t>& value, uint16_t size, bool return_all, leaf_answer& answer) {
    size_t n = return_all ? value.size() : std::min<size_t>(value.size(), size);
    n = std::min(n, zeq_max_data);
    if (n > 0) std::memcpy(answer.data, value.data(), n);
    answer.data_count = n;
}

void chip_model_init(chip_model& model, const scenario& s) {
    model.chips.clear();
    for (const chip_config& c : s.chips) {
        chip_state state{c};
        // Room for the largest value up front, so a set does not allocate.
        for (leaf_config& l : state.config.leaves) l.value.reserve(zeq_max_data);
        model.chips.push_back(std::move(state));
    }
}

int chip_model_answer(chip_model& model, const uint8_t* request, size_t length, uint8_t* reply, size_t& reply_length,
                      request_info& info) {
    info = request_info{};
    zeq_request req;
    uint8_t result = 0;
    if (read_request(request, length, req, result) != 0) return 2;
    chip_state* chip = nullptr;
    // The search goes on after a match, so of two chips with the same destination the later one in
    // the list answers.
    for (chip_state& c : model.chips)
        if (same_destination(c.config.dest, req.dest)) chip = &c;
    if (chip == nullptr) return 2;
    info.addressed = true;
    info.type = req.type;
    info.leaf_address = req.leaf_address;

    // One buffer is shared by all calls, so two calls must not overlap. Bytes past data_count may
    // still stem from an earlier answer.
    static leaf_answer answer;
    answer.status = status_ready;
    answer.result = 0;
    answer.data_count = 0;
    zeq_reply out;
    out.dest = req.dest;
    out.type = req.type;
    out.leaf_address = req.leaf_address;
    out.checksum = chip->config.checksum;

    if (result != zeq_result_ok) {
        // A frame the chip's framing refuses: the result byte says why.
        answer.result = result;
        answer.status = 0;
    } else {
        leaf_request lr{req.type, req.leaf_address, req.data_length, req.data, req.data_count};
        const leaf_ops* ops = handler_for(*chip, req.leaf_address);
        if (ops == nullptr) {
            answer.status = status_not_supported;
        } else if (req.type == zeq_get) {
            ops->get(*chip, lr, answer);
        } else if (req.type == zeq_set) {
            ops->set(*chip, lr, answer);
        } else {
            ops->get_params(*chip, lr, answer);
        }
        // Looked up after the handler has run, so what the handler changed in the chip stands even
        // when the override replaces its status or data.
        const leaf_config* entry = find_leaf(*chip, req.leaf_address);
        if (entry != nullptr && entry->has_override) apply_override(entry->override_reply, answer, out);
        const leaf_config* overridden = entry != nullptr && entry->has_override ? entry : nullptr;
        out.stated_data_length = static_cast<uint16_t>(answer.data_count);
        if (overridden != nullptr && overridden->override_reply.has_data_length)
            out.stated_data_length = overridden->override_reply.data_length;
    }
    out.result = answer.result;
    out.status = answer.status;
    out.data = answer.data;
    out.data_count = answer.data_count;
    // The longest frame the length word can state; the data were bounded above.
    size_t capacity = zeq_max_stated_length;
    if (out.data_count + zeq_fixed_part + (out.checksum ? 1 : 0) > capacity)
        out.data_count = capacity - zeq_fixed_part - (out.checksum ? 1 : 0);
    return write_reply(out, reply, zeq_frame_capacity, reply_length);
}

}  // namespace kestrum_sim
