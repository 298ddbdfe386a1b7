/*
 * Parses the JSON text of a scenario, checks it key by key and builds a scenario from it.
 * load_scenario_file passes the bytes to load_scenario_text, which parses without exceptions and,
 * on a syntax error, parses again with syntax_probe to find the position. A valid tree goes to
 * checker::document, which walks chips, topology, logs, faults, uart, i2c and eth in that order. A
 * checker method that fails returns false, which is passed up, and the first error is kept. The
 * result is built aside and moved out at the end, so a failed load leaves the caller's object as
 * it was.
 */
#include "scenario_loader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "hex_bytes.h"
#include "scenario_eth.h"
#include "scenario_flash.h"
#include "scenario_i2c.h"
#include "scenario_logs_reader.h"
#include "scenario_topology.h"

namespace kestrum_sim {

namespace {

using json = nlohmann::json;

// Collects the first syntax error's position without throwing.
struct syntax_probe {
    // Position as the parser counts it, from 1; load_scenario_text turns it into a line and a
    // column.
    size_t byte = 0;
    std::string message;
    // The value callbacks return true to keep the parser going; it stops at parse_error, which
    // returns false.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        byte = position;
        // Copied, since the exception object is only lent for the duration of the call.
        message = ex.what();
        return false;
    }
};

// The walk over the document: `where` is the JSON pointer of the value at hand.
struct checker {
    std::string name;
    std::string error;

    bool fail(const std::string& where, const std::string& what) {
        // The first error stays. An empty pointer means the root and is shown as "/".
        if (error.empty()) error = "scenario " + name + ": at " + (where.empty() ? "/" : where) + ": " + what;
        return false;
    }

    bool keys(const json& object, const std::string& where, std::initializer_list<std::string_view> allowed) {
        // Also protects what follows: key() in the loop, and at() with a key in the callers, throw
        // on anything but an object.
        if (!object.is_object()) return fail(where, "expected an object");
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool known = false;
            for (std::string_view k : allowed) known = known || it.key() == k;
            if (!known) return fail(where, "unknown key \"" + it.key() + "\"");
        }
        return true;
    }

    // A number given as a JSON integer, or as a string in decimal or 0x-hex.
    bool number(const json& v, const std::string& where, uint64_t max, uint64_t& out) {
        uint64_t value = 0;
        if (v.is_number_unsigned()) {
            value = v.get<uint64_t>();
        } else if (v.is_number_integer()) {
            // Reached by integers written with a minus sign; the parser stores the others as
            // unsigned, and the branch above has taken those.
            return fail(where, "expected a number from 0 to " + std::to_string(max) + ", got " + v.dump());
        } else if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            int base = 10;
            size_t start = 0;
            // More than two characters are required, so a bare "0x" is read as decimal and fails
            // at the x.
            if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
                base = 16;
                start = 2;
            }
            if (s.size() == start) return fail(where, "expected a number, got \"" + s + "\"");
            for (size_t i = start; i < s.size(); ++i) {
                int d = -1;
                char c = s[i];
                if (c >= '0' && c <= '9') d = c - '0';
                else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                // Tests for overflow before it happens: value * base + d fits exactly when value
                // is at most (limit - d) / base. In decimal, 1844674407370955161 followed by 5
                // passes and gives 18446744073709551615, the largest uint64_t; followed by 6 it
                // fails. d < 0 is tested first, so -1 is never cast.
                if (d < 0 || value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / base)
                    return fail(where, "expected a number, got \"" + s + "\"");
                value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            }
        } else {
            return fail(where, "expected a number, got " + v.dump());
        }
        if (value > max) return fail(where, "number " + std::to_string(value) + " is above " + std::to_string(max));
        out = value;
        return true;
    }

    // An absent key succeeds without touching out, which lets callers set defaults beforehand. The
    // cast keeps the number whole only while max fits T, so whoever raises a limit has to check
    // the type of the field.
    template <typename T>
    bool field_number(const json& object, const char* key, const std::string& where, uint64_t max, T& out) {
        if (!object.contains(key)) return true;
        uint64_t v = 0;
        if (!number(object.at(key), where + "/" + key, max, v)) return false;
        out = static_cast<T>(v);
        return true;
    }

    bool hex(const json& v, const std::string& where, size_t max_bytes, std::vector<uint8_t>& out) {
        if (!v.is_string()) return fail(where, "expected a string of hex digits, got " + v.dump());
        if (parse_hex(v.get_ref<const std::string&>(), out) != 0)
            return fail(where, "expected an even number of hex digits, got " + v.dump());
        // The bound counts bytes, not digits: with max_bytes 6, up to 12 digits pass.
        if (out.size() > max_bytes)
            return fail(where, std::to_string(out.size()) + " bytes, at most " + std::to_string(max_bytes) + " allowed");
        return true;
    }

    bool fixed_hex(const json& v, const std::string& where, uint8_t* out, size_t size) {
        std::vector<uint8_t> bytes;
        // hex() already refuses more than size bytes and the next test catches fewer, so memcpy
        // has exactly size bytes to read.
        if (!hex(v, where, size, bytes)) return false;
        if (bytes.size() != size) return fail(where, "expected exactly " + std::to_string(size) + " bytes");
        std::memcpy(out, bytes.data(), size);
        return true;
    }

    bool boolean(const json& object, const char* key, const std::string& where, bool& out) {
        if (!object.contains(key)) return true;
        const json& v = object.at(key);
        if (!v.is_boolean()) return fail(where + "/" + key, "expected true or false, got " + v.dump());
        out = v.get<bool>();
        return true;
    }

    bool override_reply(const json& o, const std::string& where, leaf_override& out) {
        if (!keys(o, where, {"status", "result", "extra_bytes", "drop_bytes", "data_length", "reply_leaf"}))
            return false;
        if (o.contains("status")) {
            // The flag records that the key was present, since 0 is a legal status and could not
            // stand for "not given". The same goes for result, data_length and reply_leaf.
            out.has_status = true;
            if (!field_number(o, "status", where, 0xFFFF, out.status)) return false;
        }
        if (o.contains("result")) {
            out.has_result = true;
            if (!field_number(o, "result", where, 0xFF, out.result)) return false;
        }
        if (o.contains("extra_bytes") && !hex(o.at("extra_bytes"), where + "/extra_bytes", zeq_max_data, out.extra_bytes))
            return false;
        // Needs no flag: dropping 0 bytes is the same as leaving the key out.
        if (!field_number(o, "drop_bytes", where, zeq_max_data, out.drop_bytes)) return false;
        if (o.contains("data_length")) {
            out.has_data_length = true;
            if (!field_number(o, "data_length", where, 0xFFFF, out.data_length)) return false;
        }
        if (o.contains("reply_leaf")) {
            out.has_reply_leaf = true;
            if (!field_number(o, "reply_leaf", where, 0xFFFFFFFF, out.reply_leaf)) return false;
        }
        return true;
    }

    bool leaf(const json& o, const std::string& where, leaf_config& out) {
        if (!keys(o, where, {"address", "value", "return_all", "set_reply", "params", "override", "comment"})) return false;
        // The one required key of a leaf: without this test the leaf would silently take address
        // 0.
        if (!o.contains("address")) return fail(where, "missing key \"address\"");
        if (!field_number(o, "address", where, 0xFFFFFFFF, out.address)) return false;
        if (o.contains("value") && !hex(o.at("value"), where + "/value", zeq_max_data, out.value)) return false;
        if (!boolean(o, "return_all", where, out.return_all)) return false;
        if (o.contains("set_reply") && !hex(o.at("set_reply"), where + "/set_reply", zeq_max_data, out.set_reply))
            return false;
        if (o.contains("params")) {
            const json& list = o.at("params");
            if (!list.is_array()) return fail(where + "/params", "expected an array");
            for (size_t i = 0; i < list.size(); ++i) {
                // The index becomes part of the pointer, so a bad second entry in the first leaf
                // of the first chip is reported below /chips/0/leaves/0/params/1.
                std::string at = where + "/params/" + std::to_string(i);
                const json& p = list[i];
                if (!keys(p, at, {"params", "value"})) return false;
                param_answer answer;
                // The parameter bytes are what an answer is found by, so they are required; an
                // entry without "value" is accepted and keeps an empty one.
                if (!p.contains("params")) return fail(at, "missing key \"params\"");
                if (!hex(p.at("params"), at + "/params", zeq_max_data, answer.params)) return false;
                if (p.contains("value") && !hex(p.at("value"), at + "/value", zeq_max_data, answer.value)) return false;
                out.params.push_back(std::move(answer));
            }
        }
        if (o.contains("override")) {
            out.has_override = true;
            if (!override_reply(o.at("override"), where + "/override", out.override_reply)) return false;
        }
        return true;
    }

    bool chip(const json& o, const std::string& where, chip_config& out) {
        if (!keys(o, where, {"name", "mac", "tpg", "subsystem_id", "identity", "checksum", "leaves", "flash", "log_leaf",
                        "log_history", "tba", "comment"}))
            return false;
        if (o.contains("name")) {
            if (!o.at("name").is_string()) return fail(where + "/name", "expected a string");
            out.name = o.at("name").get<std::string>();
        }
        if (o.contains("mac") && !fixed_hex(o.at("mac"), where + "/mac", out.dest.mac, 6)) return false;
        if (o.contains("tpg") && !fixed_hex(o.at("tpg"), where + "/tpg", out.dest.tpg, 2)) return false;
        if (!field_number(o, "subsystem_id", where, 0xFFFF, out.dest.subsystem_id)) return false;
        if (o.contains("identity") && !fixed_hex(o.at("identity"), where + "/identity", out.identity, 8)) return false;
        if (!boolean(o, "checksum", where, out.checksum)) return false;
        // read_flash_config reports through strings of its own. Its pointer is already complete,
        // because it is given where + "/flash", and fail() adds the scenario name.
        std::string flash_where, flash_problem;
        if (o.contains("flash") && !read_flash_config(o.at("flash"), where + "/flash", out.flash, flash_where, flash_problem))
            return fail(flash_where, flash_problem);
        if (o.contains("leaves")) {
            const json& list = o.at("leaves");
            if (!list.is_array()) return fail(where + "/leaves", "expected an array");
            for (size_t i = 0; i < list.size(); ++i) {
                std::string at = where + "/leaves/" + std::to_string(i);
                leaf_config l;
                if (!leaf(list[i], at, l)) return false;
                // Compares parsed numbers, so "0x10" and 16 count as the same leaf. The check is
                // per chip: two chips may both have a leaf at this address.
                for (const leaf_config& other : out.leaves)
                    if (other.address == l.address) return fail(at + "/address", "leaf listed twice");
                out.leaves.push_back(std::move(l));
            }
        }
        // The keys log_leaf, log_history and tba are allowed by the list at the top but not read
        // above; this call gets the chip once its leaves are in place.
        if (!read_chip_logs(*this, o, where, out)) return false;
        return true;
    }

    bool logs(const json& o, const std::string& where, log_config& out) {
        if (!keys(o, where, {"messages", "interval_ms", "burst", "before_reply", "after_reply", "rate", "sequence",
                     "comment"}))
            return false;
        if (o.contains("messages")) {
            const json& list = o.at("messages");
            if (!list.is_array()) return fail(where + "/messages", "expected an array");
            for (size_t i = 0; i < list.size(); ++i) {
                std::string at = where + "/messages/" + std::to_string(i);
                const json& m = list[i];
                std::vector<uint8_t> payload;
                if (m.is_object()) {
                    if (!keys(m, at, {"text", "hex"})) return false;
                    // Equal means both or neither, and exactly one has to be there.
                    if (m.contains("text") == m.contains("hex")) return fail(at, "expected one of \"text\" or \"hex\"");
                    if (m.contains("text")) {
                        if (!m.at("text").is_string()) return fail(at + "/text", "expected a string");
                        const std::string& t = m.at("text").get_ref<const std::string&>();
                        // Text goes in as its raw bytes, while a bare string is hex: {"text":
                        // "AB"} gives 0x41 0x42, "AB" gives the single byte 0xAB.
                        payload.assign(t.begin(), t.end());
                        if (payload.size() > zeq_frame_capacity) return fail(at + "/text", "longer than 4096 bytes");
                    } else if (!hex(m.at("hex"), at + "/hex", zeq_frame_capacity, payload)) {
                        return false;
                    }
                } else if (!hex(m, at, zeq_frame_capacity, payload)) {
                    return false;
                }
                out.messages.push_back(std::move(payload));
            }
        }
        if (!field_number(o, "interval_ms", where, 3600000, out.interval_ms)) return false;
        if (!field_number(o, "burst", where, 1000, out.burst)) return false;
        if (!field_number(o, "before_reply", where, 1000, out.before_reply)) return false;
        if (!field_number(o, "after_reply", where, 1000, out.after_reply)) return false;
        // burst only scales the periodic traffic, and rate belongs to the separate stream, so
        // neither counts here. With all three at 0, an empty message list passes this check.
        bool wanted = out.interval_ms > 0 || out.before_reply > 0 || out.after_reply > 0;
        if (wanted && out.messages.empty()) return fail(where + "/messages", "log traffic needs at least one message");
        if (!read_log_stream(*this, o, where, out)) return false;
        return true;
    }

    bool fault(const json& o, const std::string& where, fault_config& out) {
        if (!keys(o, where, {"kind", "leaf", "request", "count", "ms", "offset", "byte", "size", "bytes", "comment"}))
            return false;
        static constexpr struct {
            const char* name;
            fault_kind kind;
        } kinds[] = {
            {"no_reply", fault_kind::no_reply},       {"delay", fault_kind::delay},
            {"late", fault_kind::late},               {"corrupt", fault_kind::corrupt},
            {"truncate", fault_kind::truncate},       {"wrong_start", fault_kind::wrong_start},
            {"garbage", fault_kind::garbage},         {"unknown_escape", fault_kind::unknown_escape},
            {"oversize", fault_kind::oversize},       {"extra_response", fault_kind::extra_response},
        };
        if (!o.contains("kind") || !o.at("kind").is_string()) return fail(where, "missing key \"kind\" (a string)");
        const std::string& kind = o.at("kind").get_ref<const std::string&>();
        bool found = false;
        for (const auto& k : kinds) {
            if (kind == k.name) {
                out.kind = k.kind;
                found = true;
            }
        }
        if (!found) return fail(where + "/kind", "unknown fault kind \"" + kind + "\"");
        // Defaults that make each fault do something visible.
        switch (out.kind) {
        // These are set before the optional keys are read, so a number in the file wins: a late
        // fault waits 800 ms by default, but 50 ms with "ms": 50.
        case fault_kind::late: out.ms = 800; break;
        case fault_kind::corrupt: out.offset = 24; out.byte = 0xFF; break;
        case fault_kind::truncate: out.size = 20; break;
        case fault_kind::wrong_start: out.byte = 0x7F; break;
        case fault_kind::garbage: out.bytes = {0x55, 0xAA, 0x00, 0x1B, 0x42}; break;
        case fault_kind::unknown_escape: out.offset = 10; out.byte = 0x41; break;
        case fault_kind::oversize: out.size = 4200; break;
        case fault_kind::extra_response: out.ms = 50; break;
        default: break;
        }
        if (o.contains("leaf")) {
            // A flag of its own, because 0 is accepted as a leaf address and so cannot mean "any
            // leaf".
            out.has_leaf = true;
            if (!field_number(o, "leaf", where, 0xFFFFFFFF, out.leaf)) return false;
        }
        if (!field_number(o, "request", where, 0xFFFFFFFF, out.request)) return false;
        if (!field_number(o, "count", where, 0xFFFFFFFF, out.count)) return false;
        if (!field_number(o, "ms", where, 600000, out.ms)) return false;
        if (!field_number(o, "offset", where, 65535, out.offset)) return false;
        if (!field_number(o, "byte", where, 0xFF, out.byte)) return false;
        if (!field_number(o, "size", where, 65536, out.size)) return false;
        if (o.contains("bytes") && !hex(o.at("bytes"), where + "/bytes", zeq_frame_capacity, out.bytes)) return false;
        // delay gets no default above and 0 ms would delay nothing, so the key itself is required;
        // an explicit 0 still passes.
        if (out.kind == fault_kind::delay && !o.contains("ms")) return fail(where, "fault \"delay\" needs \"ms\"");
        // Needed despite the default of 4200, since "size" may have lowered it. A payload that
        // just fills the frame capacity is refused; one byte more passes.
        if (out.kind == fault_kind::oversize && out.size <= zeq_frame_capacity)
            return fail(where + "/size", "an oversize payload must be more than 4096 bytes");
        if (out.kind == fault_kind::garbage && out.bytes.empty()) return fail(where + "/bytes", "no garbage bytes");
        if (out.kind == fault_kind::unknown_escape) {
            // This is the second byte of an escape pair. One of these four would form a known
            // pair, and the fault would no longer show an unknown escape. The default 0x41 is not
            // among them, and other fault kinds may use these values.
            uint8_t b = out.byte;
            if (b == 0x1B || b == 0xB0 || b == 0xA1 || b == 0xA2)
                return fail(where + "/byte", "0x1B, 0xB0, 0xA1 and 0xA2 are known escape pairs");
        }
        return true;
    }

    bool uart(const json& o, const std::string& where, uart_config& out) {
        if (!keys(o, where, {"port", "baud", "chunk", "chunk_gap_ms", "comment"})) return false;
        if (!field_number(o, "port", where, 255, out.port)) return false;
        // In uart_config 0 means "first free number", but a file gets that only by leaving the key
        // out: "port": 0 fails here, because 0 is below 100.
        if (o.contains("port") && out.port < 100) return fail(where + "/port", "port numbers run from 100 to 255");
        if (!field_number(o, "baud", where, 100000000, out.baud)) return false;
        if (!field_number(o, "chunk", where, 65536, out.chunk)) return false;
        if (!field_number(o, "chunk_gap_ms", where, 60000, out.chunk_gap_ms)) return false;
        return true;
    }

    bool document(const json& root, scenario& out) {
        if (!keys(root, "", {"chips", "logs", "faults", "uart", "i2c", "topology", "eth", "comment"})) return false;
        if (root.contains("chips")) {
            const json& list = root.at("chips");
            // An empty list is an error, whereas a missing key leads to the single default chip
            // added below.
            if (!list.is_array() || list.empty()) return fail("/chips", "expected an array of at least one chip");
            for (size_t i = 0; i < list.size(); ++i) {
                std::string at = "/chips/" + std::to_string(i);
                chip_config c;
                if (!chip(list[i], at, c)) return false;
                for (const chip_config& other : out.chips) {
                    // Chips clash only when mac, tpg and subsystem_id all agree; one differing
                    // field, such as subsystem_id 1 against 2, is enough to tell them apart.
                    if (std::memcmp(other.dest.mac, c.dest.mac, 6) == 0 && std::memcmp(other.dest.tpg, c.dest.tpg, 2) == 0 &&
                        other.dest.subsystem_id == c.dest.subsystem_id)
                        return fail(at, "two chips at the same address");
                }
                out.chips.push_back(std::move(c));
            }
        } else {
            // One chip with the defaults of chip_config, so the list is not empty when the
            // topology is handled.
            out.chips.emplace_back();
        }
        if (root.contains("topology")) {
            std::string where, what;
            // Success is 0 here, unlike the bool readers around it. The call comes after the chips
            // and before the other sections, so it gets a filled chip list while logs, faults and
            // the fronts still hold their defaults.
            if (load_topology(root.at("topology"), out, where, what) != 0) return fail(where, what);
        }
        if (root.contains("logs") && !logs(root.at("logs"), "/logs", out.logs)) return false;
        if (root.contains("faults")) {
            const json& list = root.at("faults");
            if (!list.is_array()) return fail("/faults", "expected an array");
            for (size_t i = 0; i < list.size(); ++i) {
                fault_config f;
                if (!fault(list[i], "/faults/" + std::to_string(i), f)) return false;
                out.faults.push_back(std::move(f));
            }
        }
        if (root.contains("uart") && !uart(root.at("uart"), "/uart", out.uart)) return false;
        if (root.contains("i2c")) {
            // The section reader returns a pointer that starts at the root, such as
            // /i2c/adapters/0, so it goes to fail() without a prefix.
            std::string where, what;
            if (!load_i2c_section(root.at("i2c"), out.i2c, where, what)) return fail(where, what);
        }
        if (root.contains("eth")) {
            std::string where, what;
            if (!load_eth_section(root.at("eth"), out.eth, where, what)) return fail(where, what);
        }
        return true;
    }
};

}  // namespace

int load_scenario_text(const std::string& text, const std::string& name, scenario& out, std::string& error) {
    // No callback, no exceptions, comments allowed: a failure comes back as a discarded value,
    // which carries no position.
    json root = json::parse(text, nullptr, false, true);
    if (root.is_discarded()) {
        // Parses again only to learn where it failed. Comments are allowed here as well, or the
        // probe would stop at the first comment instead of the real error.
        syntax_probe probe;
        (void)json::sax_parse(text, &probe, json::input_format_t::json, true, true);
        size_t line = 1, column = 1;
        for (size_t i = 0; i + 1 < probe.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        error = "scenario " + name + ": line " + std::to_string(line) + ", column " + std::to_string(column) +
                ": not valid JSON (" + probe.message + ")";
        return 2;
    }
    checker check{name, {}};
    scenario result;
    result.file = name;
    if (!check.document(root, result)) {
        error = check.error;
        return 2;
    }
    out = std::move(result);
    return 0;
}

int load_scenario_file(const std::string& path, scenario& out, std::string& error) {
    // Binary mode keeps the bytes as stored, so line ends are not translated on Windows and the
    // position of a syntax error matches the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "scenario " + path + ": cannot be read (" + std::strerror(errno) + ")";
        return 2;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return load_scenario_text(content.str(), path, out, error);
}

}  // namespace kestrum_sim
