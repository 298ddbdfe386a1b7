// What the library's tests share: sessions closed whatever happens, message
// collectors, the images they burn and the simulators they talk to.
#pragma once

#include <dirent.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrum/kestrum.h"
#include "support/hex_bytes.h"
#include "support/hex_image.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

// A session closed at the end of a test whatever happened.
struct session_guard {
    kestrum_session* session = nullptr;
    session_guard() = default;
    session_guard(const session_guard&) = delete;
    session_guard& operator=(const session_guard&) = delete;
    ~session_guard() { (void)kestrum_close(session); }
};

// Collects the text a session hands to its message callback (from any thread).
struct message_log {
    std::mutex lock;
    std::string text;
    static void collect(const char* piece, size_t length, void* user) {
        auto& log = *static_cast<message_log*>(user);
        const std::lock_guard<std::mutex> held(log.lock);
        log.text.append(piece, length);
    }
    std::string get() {
        const std::lock_guard<std::mutex> held(lock);
        return text;
    }
    kestrum_options options() {
        kestrum_options given{};
        given.on_message = collect;
        given.message_user = this;
        return given;
    }
};

// The simulator's default chip's image (hex_image::qp52_image) of
// data_bytes varied bytes, written into dir.
inline std::string write_qp52_image(const temp_dir& dir, size_t data_bytes, const std::string& name = "fw.hex") {
    const std::string path = dir.file(name);
    write_file_bytes(path, hex_image::qp52_image(hex_image::varied(data_bytes)));
    return path;
}

// Two images of the default chip, 1024 data bytes from 0x100 alike but at
// 0x123: `burnt` holds `burnt_byte` there, `changed` that byte ^ 0x5A.
struct differing_images {
    std::string burnt;
    std::string changed;
    uint8_t burnt_byte;
};
inline differing_images write_differing_images(const temp_dir& dir) {
    differing_images images;
    images.burnt = write_qp52_image(dir, 1024, "burnt.hex");
    hex_image::bytes data = hex_image::varied(1024);
    images.burnt_byte = data[0x123];
    data[0x123] = static_cast<uint8_t>(images.burnt_byte ^ 0x5A);
    images.changed = dir.file("changed.hex");
    write_file_bytes(images.changed, hex_image::qp52_image(data));
    return images;
}

// A chip with a flash whose EPROM leaf answers every request `delay_ms`
// late, so that a burn of a few blocks takes long enough to stop midway.
inline std::string slow_flash_scenario(int delay_ms, const std::string& extra = "") {
    return R"({ "chips": [ { "identity": "C011510600000006", "flash": {} } ],
               "faults": [ { "kind": "delay", "leaf": "0x00010100", "ms": )" +
           std::to_string(delay_ms) + " } ]" + extra + " }";
}

// The descriptors the process holds.
inline size_t open_descriptors() {
    size_t count = 0;
    if (DIR* folder = opendir("/proc/self/fd"); folder != nullptr) {
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(folder);
        --count;  // the listing's own
    }
    return count;
}

// n simulators of one scenario; an empty vector when one did not start
// (`error` says why).
inline std::vector<std::unique_ptr<sim_fixture>> start_sims(size_t n, const std::string& scenario, std::string& error,
                                                            const sim_fixture_options& options = {}) {
    std::vector<std::unique_ptr<sim_fixture>> sims;
    for (size_t i = 0; i < n; ++i) {
        sims.push_back(std::make_unique<sim_fixture>(scenario, options));
        if (!sims.back()->ok) {
            error = sims.back()->error;
            return {};
        }
    }
    return sims;
}

// A scenario whose chip holds `value` (hex) in leaf 0x00000104.
inline std::string chip_with_value(const std::string& value, const std::string& extra = "") {
    return R"({ "chips": [ { "identity": "C011510600000006", "leaves": [ { "address": "0x00000104", "value": ")" +
           value + R"(" } ] } ])" + extra + " }";
}

// Reads leaf 0x00000104 (4 bytes) as hex, or the error's name.
inline std::string read_value(kestrum_session* session, const kestrum_dest* dest = nullptr) {
    uint8_t value[16];
    size_t length = 0;
    int32_t code = 0;
    const int status = kestrum_get(session, dest, 0x00000104, 4, nullptr, 0, value, sizeof value, &length, &code);
    return status == KESTRUM_OK ? hex_text(value, length) : kestrum_error_name(status);
}
