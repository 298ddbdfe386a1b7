#include "commands/command_port.h"

transport_options command_transport_options(const parsed_request& request) {
    return transport_options{
        .debug = request.debug != 0,
        .dry_run = request.nosend != 0,
        .rif_log_file = request.rif_log != 0 ? request.rif_log_file : nullptr,
        .interrupt_pin = request.interrupt_pin,
    };
}

command_port::~command_port() {
    if (opened) {
        (void)close();
    }
}

int command_port::open(const char* port_name, const parsed_request& request) {
    // A negative /bitrate is passed on as the unsigned rate it reads as, so the
    // port refuses it rather than quietly running at the default.
    if (init_transport(port_name, static_cast<uint32_t>(request.bitrate)) != 0) {
        return 2;
    }
    opened = true;
    return 0;
}

int command_port::set_up(const transport_options& options) {
    return apply_transport_options(options, rif_log_file);
}

int command_port::set_up_capture(const transport_options& options) {
    const int status = set_up(options);
    return status == 0 && rif_log_file_failed() ? 2 : status;
}

int command_port::open_and_set_up(const char* port_name, const parsed_request& request) {
    if (open(port_name, request) != 0) {
        return 2;
    }
    return set_up(command_transport_options(request));
}

int command_port::close() {
    opened = false;
    rif_log_file = nullptr;
    return deinit_transport();
}
