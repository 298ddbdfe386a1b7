// The chips of a scenario: takes one ZEQ request frame and gives the reply
// frame a chip would send. Requests are routed by their destination (MAC,
// TPG, subsystem id); each leaf is answered by the first handler of the leaf
// handler table that serves it, and the scenario's override for the leaf is
// applied on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chip_logs_state.h"
#include "scenario.h"
#include "zeq_wire.h"

namespace kestrum_sim {

constexpr uint32_t identity_leaf_address = 0x00010300;

// Host interface statuses a chip answers with.
enum leaf_status : uint16_t {
    status_wrong_input = 97,
    status_not_supported = 98,
    status_failed = 99,
    status_ready = 100,
    status_not_ready = 101,
};

// One chip: its configuration, whose leaves are also its leaf store.
struct chip_state {
    chip_config config;
    chip_log_state logs{};  // log leaves and TBA recorder
};

// A leaf request as the handlers see it. `data` is the set data (type 1) or
// the parameters (type 2).
struct leaf_request {
    uint16_t type = 0;
    uint32_t leaf_address = 0;
    uint16_t size = 0;  // requested size (get, get with parameters)
    const uint8_t* data = nullptr;
    size_t data_count = 0;
};

// What a handler answers; the chip model turns it into the reply frame.
struct leaf_answer {
    uint16_t status = status_ready;
    uint8_t result = 0;
    uint8_t data[zeq_max_data] = {};
    size_t data_count = 0;
};

// One kind of leaf. `serves` says whether the handler answers for the leaf on
// this chip; the three operations fill the answer (all mandatory).
struct leaf_ops {
    const char* name;
    bool (*serves)(const chip_state& chip, uint32_t leaf_address);
    void (*get)(chip_state& chip, const leaf_request& request, leaf_answer& answer);
    void (*set)(chip_state& chip, const leaf_request& request, leaf_answer& answer);
    void (*get_params)(chip_state& chip, const leaf_request& request, leaf_answer& answer);
};

// The handlers, first match wins (leaf_handlers.cpp). A new kind of leaf is a
// new file with its leaf_ops and one entry in that table.
struct leaf_handler_table {
    const leaf_ops* const* entries;
    size_t count;
};
leaf_handler_table leaf_handlers();

struct chip_model {
    std::vector<chip_state> chips;
};

// What the model learnt about one request, for faults and the transcript.
struct request_info {
    bool addressed = false;  // a chip took the request
    uint16_t type = 0;
    uint32_t leaf_address = 0;
};

void chip_model_init(chip_model& model, const scenario& s);

// Answers one request. Returns 0 with the reply in `reply` (capacity
// zeq_frame_capacity), or 2 when no chip replies: no chip at the destination,
// or a frame too short to be echoed.
[[nodiscard]] int chip_model_answer(chip_model& model, const uint8_t* request, size_t length, uint8_t* reply,
                                    size_t& reply_length, request_info& info);

// The scenario's entry for a leaf of a chip, or null.
leaf_config* find_leaf(chip_state& chip, uint32_t leaf_address);
const leaf_config* find_leaf(const chip_state& chip, uint32_t leaf_address);

// Copies at most `size` bytes of `value` (all of them with `return_all`) into the answer.
void answer_with_value(const std::vector<uint8_t>& value, uint16_t size, bool return_all, leaf_answer& answer);

}  // namespace kestrum_sim
