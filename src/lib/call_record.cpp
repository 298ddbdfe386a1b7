#include "lib/call_record.h"

#include <cstring>
#include <new>

#include "kestrum/kestrum.h"
#include "protocol/zeq_types.h"
#include "report/record_json.h"
#include "transport/transport_media.h"
#include "transport/transport_table.h"

call_record* make_call_record(const char* port_word, const port_object& opened) {
    auto* kept = new (std::nothrow) call_record{};
    if (kept == nullptr) {
        return nullptr;
    }
    record_port_word(kept->port, port_word, transport_type_of(opened.medium));
    record_port_opened(kept->port, opened);
    return kept;
}

void free_call_record(call_record* kept) {
    delete kept;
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
