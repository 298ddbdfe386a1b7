// Reading the log leaves and the TBA recorder of a chip from its scenario
// object, with the checks and error texts of the scenario loader (whose
// checker is passed in as `c`).
#pragma once

#include <string>

#include "scenario.h"

namespace kestrum_sim {

// Takes a payload in two forms: an object with exactly one of "text" or "hex", or a bare value,
// which the checker reads as hex. Text is copied as its UTF-8 bytes, so the limit counts bytes and
// not characters: a letter with an accent may use up two.
template <typename Checker, typename Json>
bool read_log_payload(Checker& c, const Json& m, const std::string& at, size_t max_bytes, std::vector<uint8_t>& out) {
    if (m.is_object()) {
        if (!c.keys(m, at, {"text", "hex"})) return false;
        // Equal answers mean that both keys are present or both are absent, and either case is
        // refused.
        if (m.contains("text") == m.contains("hex")) return c.fail(at, "expected one of \"text\" or \"hex\"");
        if (m.contains("hex")) return c.hex(m.at("hex"), at + "/hex", max_bytes, out);
        if (!m.at("text").is_string()) return c.fail(at + "/text", "expected a string");
        const std::string& t = m.at("text").template get_ref<const std::string&>();
        out.assign(t.begin(), t.end());
        if (out.size() > max_bytes) return c.fail(at + "/text", "longer than " + std::to_string(max_bytes) + " bytes");
        return true;
    }
    return c.hex(m, at, max_bytes, out);
}

// Serves both the live and the history leaf, which differ here only in the default address. Values
// go straight into `out`, so after a failure it may be partly filled.
template <typename Checker, typename Json>
bool read_log_leaf(Checker& c, const Json& o, const std::string& where, uint32_t default_address, log_leaf_config& out) {
    if (!c.keys(o, where, {"address", "messages", "repeat", "per_read", "read_size", "batches", "comment"})) return false;
    out.present = true;
    // Set before the key is read, so that an address in the scenario overrides it.
    out.address = default_address;
    if (!c.field_number(o, "address", where, 0xFFFFFFFF, out.address)) return false;
    if (!c.boolean(o, "repeat", where, out.repeat)) return false;
    if (!c.field_number(o, "per_read", where, 255, out.per_read)) return false;
    if (!c.field_number(o, "read_size", where, 4068, out.read_size)) return false;
    for (const char* key : {"messages", "batches"}) {
        if (!o.contains(key)) continue;
        const Json& list = o.at(key);
        std::string at = where + "/" + key;
        if (!list.is_array()) return c.fail(at, "expected an array");
        // Compares the text of the key, since comparing the two pointers would say nothing about
        // it.
        bool messages = std::string(key) == "messages";
        for (size_t i = 0; i < list.size(); ++i) {
            std::vector<uint8_t> bytes;
            // A message may have 255 bytes, the most its single length byte can state, while a
            // batch is returned whole and may have 4068.
            if (!read_log_payload(c, list[i], at + "/" + std::to_string(i), messages ? 255 : 4068, bytes)) return false;
            (messages ? out.messages : out.batches).push_back(std::move(bytes));
        }
    }
    // Checked after both lists are read, because it depends on the messages. Batches do not count:
    // "repeat" with batches alone is refused.
    if (out.repeat && out.messages.empty()) return c.fail(where + "/messages", "\"repeat\" needs at least one message");
    return true;
}

// Reads the timing first, then each recording into a fresh entry whose header starts as twelve
// zero bytes. A recording joins the list only after all its keys have passed.
template <typename Checker, typename Json>
bool read_tba(Checker& c, const Json& o, const std::string& where, tba_config& out) {
    if (!c.keys(o, where, {"done_after_ms", "never_done", "recordings", "comment"})) return false;
    out.present = true;
    if (!c.field_number(o, "done_after_ms", where, 600000, out.done_after_ms)) return false;
    if (!c.boolean(o, "never_done", where, out.never_done)) return false;
    if (o.contains("recordings")) {
        const Json& list = o.at("recordings");
        if (!list.is_array()) return c.fail(where + "/recordings", "expected an array");
        for (size_t i = 0; i < list.size(); ++i) {
            std::string at = where + "/recordings/" + std::to_string(i);
            const Json& r = list[i];
            if (!c.keys(r, at, {"header", "width", "data", "comment"})) return false;
            tba_recording_config rec;
            if (r.contains("header") && !c.fixed_hex(r.at("header"), at + "/header", rec.header, 12)) return false;
            // A header given without "width" stays exactly as written. With neither key, the width
            // falls back to 1, which makes byte 4 of the zeroed header 0x10.
            if (r.contains("width") || !r.contains("header")) {
                uint32_t width = 1;
                if (!c.field_number(r, "width", at, 15, width)) return false;
                // The width goes into the high four bits and the low four are kept: width 4 over
                // 0x03 gives 0x43. The limit of 15 above keeps the shifted value within the byte.
                rec.header[4] = static_cast<uint8_t>((rec.header[4] & 0x0F) | (width << 4));
            }
            if (r.contains("data") && !c.hex(r.at("data"), at + "/data", 1u << 20, rec.data)) return false;
            out.recordings.push_back(std::move(rec));
        }
    }
    // An empty list is accepted only for a recorder that never reports done.
    if (out.recordings.empty() && !out.never_done) return c.fail(where + "/recordings", "expected at least one recording");
    return true;
}

// The chip keys of this file: "log_leaf", "log_history", "tba".
template <typename Checker, typename Json>
bool read_chip_logs(Checker& c, const Json& o, const std::string& where, chip_config& out) {
    // Each of the three keys is optional, and an absent one leaves its part of the chip untouched.
    // The first failure ends the reading.
    if (o.contains("log_leaf") &&
        !read_log_leaf(c, o.at("log_leaf"), where + "/log_leaf", live_log_leaf_address, out.log_leaf))
        return false;
    if (o.contains("log_history") &&
        !read_log_leaf(c, o.at("log_history"), where + "/log_history", history_log_leaf_address, out.log_history))
        return false;
    if (o.contains("tba") && !read_tba(c, o.at("tba"), where + "/tba", out.tba)) return false;
    return true;
}

// The keys "rate" and "sequence" of the log traffic.
template <typename Checker, typename Json>
bool read_log_stream(Checker& c, const Json& o, const std::string& where, log_config& out) {
    if (!c.field_number(o, "rate", where, 1000000, out.rate)) return false;
    if (!c.boolean(o, "sequence", where, out.sequence)) return false;
    // The messages are not read here, so the caller must have filled `out.messages` before this
    // call. A rate of 0 needs none.
    if (out.rate > 0 && out.messages.empty()) return c.fail(where + "/messages", "log traffic needs at least one message");
    return true;
}

}  // namespace kestrum_sim
