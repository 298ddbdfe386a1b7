/*
 * Picks at most one fault for a request and applies it to the reply plan. fault_apply walks the
 * scenario's list in order, using the counters in fault_state to pass over faults that are used
 * up. Some kinds edit or cut the frame directly, while others set plan fields for the sender to
 * act on.
 */
#include "faults.h"

#include <algorithm>

namespace kestrum_sim {

namespace {

struct fault_name_entry {
    fault_kind kind;
    const char* name;
};

constexpr fault_name_entry fault_names[] = {
    {fault_kind::no_reply, "no_reply"},     {fault_kind::delay, "delay"},
    {fault_kind::late, "late"},             {fault_kind::corrupt, "corrupt"},
    {fault_kind::truncate, "truncate"},     {fault_kind::wrong_start, "wrong_start"},
    {fault_kind::garbage, "garbage"},       {fault_kind::unknown_escape, "unknown_escape"},
    {fault_kind::oversize, "oversize"},     {fault_kind::extra_response, "extra_response"},
};
// Catches a kind added before extra_response without a name. It relies on extra_response staying
// the last enumerator.
static_assert(sizeof fault_names / sizeof fault_names[0] == static_cast<size_t>(fault_kind::extra_response) + 1);

// A count or request of 0 sets no limit, and the conditions that are set must hold together.
bool matches(const fault_config& f, uint32_t fired, uint32_t request_number, const request_info& info) {
    if (f.count != 0 && fired >= f.count) return false;
    if (f.request != 0 && f.request != request_number) return false;
    if (f.has_leaf && f.leaf != info.leaf_address) return false;
    return true;
}

}  // namespace

const char* fault_name(fault_kind kind) {
    for (const fault_name_entry& e : fault_names)
        if (e.kind == kind) return e.name;
    return "unknown";
}

void fault_apply(const std::vector<fault_config>& faults, fault_state& state, uint32_t request_number,
                 const request_info& info, reply_plan& plan) {
    if (state.fired.size() < faults.size()) state.fired.resize(faults.size(), 0);
    for (size_t i = 0; i < faults.size(); ++i) {
        const fault_config& f = faults[i];
        if (!matches(f, state.fired[i], request_number, info)) continue;
        ++state.fired[i];
        plan.fault = fault_name(f.kind);
        switch (f.kind) {
        case fault_kind::no_reply:
            plan.send = false;
            break;
        case fault_kind::delay:
        case fault_kind::late:
            plan.delay_ms = f.ms;
            break;
        case fault_kind::corrupt:
            // The byte is a mask: 0xFF turns 0x12 into 0xED, and 0 changes nothing. An offset past
            // the end leaves the frame alone, yet the fault counts as fired.
            if (f.offset < plan.frame.size()) plan.frame[f.offset] ^= f.byte;
            break;
        case fault_kind::truncate:
            plan.frame.resize(std::min<size_t>(plan.frame.size(), f.size));
            break;
        case fault_kind::wrong_start:
            if (!plan.frame.empty()) plan.frame[0] = f.byte;
            break;
        case fault_kind::garbage:
            plan.garbage_before = f.bytes;
            break;
        case fault_kind::unknown_escape:
            plan.unknown_escape = true;
            plan.escape_offset = f.offset;
            plan.escape_byte = f.byte;
            break;
        case fault_kind::oversize:
            plan.oversize = f.size;
            break;
        case fault_kind::extra_response:
            plan.extra = true;
            plan.extra_ms = f.ms;
            // Without bytes of its own, the extra response repeats the reply.
            plan.extra_frame = f.bytes.empty() ? plan.frame : f.bytes;
            break;
        }
        // Stops at the first match, so later faults that would also match keep their counts for
        // other requests.
        return;
    }
}

}  // namespace kestrum_sim
