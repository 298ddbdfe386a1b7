// The simulator's receive path on arbitrary host bytes: RIF decoding, the
// chip model and the faults must never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "faults.h"
#include "rif_wire.h"
#include "scenario_loader.h"
#include "sim_server.h"

namespace {

using namespace kestrum_sim;

// One context serves the whole process: ready guards the load, so whatever a request changes in
// ctx is still there for the next input.
sim_context& context() {
    static sim_context ctx;
    static bool ready = false;
    if (!ready) {
        scenario s;
        std::string error;
        const char* text = R"({
          "chips": [{"leaves": [{"address": "0x00000104", "value": "00112233", "return_all": true,
                                 "override": {"extra_bytes": "AABB", "drop_bytes": 3, "data_length": 9}},
                                {"address": "0x0003000A", "params": [{"params": "0025", "value": "010203"}]}]},
                    {"mac": "0A0B0C0D0E0F", "checksum": true}],
          "faults": [{"kind": "corrupt", "request": 3, "offset": 40},
                     {"kind": "truncate", "request": 5, "size": 3},
                     {"kind": "unknown_escape", "request": 7, "offset": 5000},
                     {"kind": "extra_response", "request": 9}]
        })";
        // The scenario text is fixed, so a refusal here cannot come from the fuzz input.
        if (load_scenario_text(text, "fuzz.json", s, error) != 0) __builtin_trap();
        sim_context_init(ctx, std::move(s));
        ready = true;
    }
    return ctx;
}

// Called by the decoder for a finished message; c is the sim_context stored in the sink. Kinds
// other than a response are dropped.
void on_message(void* c, uint8_t kind, const uint8_t* payload, size_t count) {
    if (kind != rif_kind_response) return;
    reply_plan plan;
    // A nonzero result leaves no reply to check, so only accepted requests reach the size test.
    if (sim_handle_request(*static_cast<sim_context*>(c), payload, count, plan) != 0) return;
    if (plan.frame.size() > zeq_frame_capacity) __builtin_trap();
}

void on_wire(void*, uint8_t, const uint8_t*, size_t, const uint8_t*, size_t) {}
void on_stray(void*, const uint8_t*, size_t, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim_context& ctx = context();
    // New for each input, so a message cut off at the end of one input cannot continue in the
    // next.
    rif_decoder decoder;
    rif_sink sink{&ctx, on_message, on_wire, on_stray};
    rif_decoder_feed(decoder, data, size, sink);
    // The bytes as one bare frame, too.
    reply_plan plan;
    (void)sim_handle_request(ctx, data, size, plan);
    return 0;
}
