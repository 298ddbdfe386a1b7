#include "lib/call_record.h"

#include <cstring>
#include <new>

#include "kestrum/kestrum.h"
#include "protocol/zeq_types.h"
#include "report/record_json.h"
#include "transport/transport_media.h"
#include "transport/transport_table.h"

namespace {

// The bound of the largest record a call makes: a leaf value as long as
// any, all of the kept text. A call's record has no argv and no ports.
size_t largest_record_json(run_record& scratch) {
    scratch.argc = 0;
    scratch.argv = nullptr;
    scratch.port_count = 0;
    scratch.leaf.value_length = ZEQ_MAX_DATA_SIZE;
    const size_t bound = run_record_json_bound(scratch, CALL_OUTPUT_KEPT);
    scratch.leaf.value_length = 0;
    return bound;
}

}  // namespace

call_record* make_call_record(const char* port_word, const port_object& opened) {
    auto* kept = new (std::nothrow) call_record{};
    if (kept == nullptr) {
        return nullptr;
    }
    kept->json_capacity = largest_record_json(kept->record);
    kept->json = new (std::nothrow) char[kept->json_capacity];
    if (kept->json == nullptr) {
        delete kept;
        return nullptr;
    }
    record_port_word(kept->port, port_word, transport_type_of(opened.medium));
    record_port_opened(kept->port, opened);
    return kept;
}

void free_call_record(call_record* kept) {
    if (kept != nullptr) {
        delete[] kept->json;
        delete kept;
    }
}

void begin_call_record(call_record& kept, const char* command) {
    begin_run_record(kept.record, command);
    kept.record.port = kept.port;
    kept.present = false;
    kept.output_length = 0;
    kept.output_truncated = false;
}

void keep_call_output(call_record& kept, const char* text, size_t length) {
    keep_output(kept.output, sizeof kept.output, kept.output_length, kept.output_truncated, text, length);
}

void end_call_record(call_record& kept, int error) {
    end_run_record(kept.record, error == KESTRUM_OK ? 0 : 2);
    kept.present = true;
}
