// The scenario's faults: which one applies to a request, and what it does to
// the reply. Frame-level faults change the reply bytes here; wire-level
// faults (garbage, unknown escape, oversize payload) are carried in the plan
// for the front that frames the reply.
#pragma once

#include <cstdint>
#include <vector>

#include "chip_model.h"
#include "scenario.h"

namespace kestrum_sim {

// How one reply goes out.
struct reply_plan {
    bool send = true;
    uint32_t delay_ms = 0;
    std::vector<uint8_t> frame;           // the reply frame as sent
    std::vector<uint8_t> garbage_before;  // bytes sent between messages, before the reply
    bool unknown_escape = false;          // ESC `escape_byte` inside the message
    uint32_t escape_offset = 0;           // before this payload byte
    uint8_t escape_byte = 0;
    uint32_t oversize = 0;                // 0, or the payload size sent (reply padded)
    bool extra = false;                   // an unsolicited response after the reply
    uint32_t extra_ms = 0;
    std::vector<uint8_t> extra_frame;
    const char* fault = nullptr;          // the fault's name, for the transcript
};

// How often each fault has fired.
struct fault_state {
    std::vector<uint32_t> fired;
};

const char* fault_name(fault_kind kind);

// Applies the first fault that matches request number `request_number`
// (from 1) for the leaf in `info`, if any, to `plan`, whose frame holds the
// chip's reply.
void fault_apply(const std::vector<fault_config>& faults, fault_state& state, uint32_t request_number,
                 const request_info& info, reply_plan& plan);

}  // namespace kestrum_sim
