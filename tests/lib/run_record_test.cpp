// kestrum_report_json: the record of a session's last call, read back as
// JSON and compared with what the call did, with the text the message
// callback received, and with the record the tool appends for the same work.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/lib_test_support.h"

namespace {

using json = nlohmann::json;

// The flash object lists no contents, so whatever the verify test later finds on this chip is what
// its burn wrote there.
const char FLASH_CHIP[] = R"({ "chips": [ { "identity": "C011510600000006", "flash": {} } ] })";

// The last call's record, parsed; the line as the library wrote it in `line`.
json last_record(kestrum_session* session, std::string* line = nullptr) {
    // A null buffer with capacity 0 only asks for the length, which does not count the closing
    // NUL. A result that is not positive is taken as an error code and named in the failure text.
    const int needed = kestrum_report_json(session, nullptr, 0);
    EXPECT_GT(needed, 0) << kestrum_error_name(needed);
    // EXPECT_GT does not leave the function, so this return keeps a negative code from becoming a
    // huge size_t in the vector below.
    if (needed <= 0) {
        return json();
    }
    // The extra byte is for the NUL. The fill of 'x' keeps zeroed memory from standing in for a
    // terminator that the library did not write, so the size check below shows that the NUL sits
    // right after the line.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1, 'x');
    EXPECT_EQ(kestrum_report_json(session, buffer.data(), buffer.size()), needed);
    const std::string text(buffer.data());
    EXPECT_EQ(text.size(), static_cast<size_t>(needed));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    if (line != nullptr) {
        *line = text;
    }
    // The closing newline is plain whitespace to the parser. A malformed record throws, which
    // fails the calling test.
    return json::parse(text);
}

std::string sha256_of(const std::string& path) {
    // The expected digest comes from a separate program, so it does not depend on the library's
    // own hashing. The tool prints 64 lower-case hex digits before the file name, while the record
    // holds them in upper case.
    const run_result done = run_program("/usr/bin/sha256sum", {path});
    std::string digest = done.out.substr(0, 64);
    for (char& c : digest) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return digest;
}

// What every record of a call on this session holds.
void expect_call_fields(const json& record, const std::string& port, const char* command, int exit_status) {
    EXPECT_EQ(record["format_version"], 1);
    EXPECT_EQ(record["kestrum_version"], kestrum_version());
    EXPECT_TRUE(record["time"].is_string());
    EXPECT_TRUE(record["host"].is_string());
    // A library call has no command line, so argv is present but empty, and so is the ports list
    // further down.
    EXPECT_EQ(record["argv"], json::array());
    EXPECT_EQ(record["command"], command);
    // This is the exit status on the tool's scale, not the KESTRUM_ code the call returned: 0 for
    // success, 2 for both the timed-out get and the verify that finds a difference.
    EXPECT_EQ(record["exit_status"], exit_status);
    EXPECT_TRUE(record["signal"].is_null());
    EXPECT_TRUE(record["duration_ms"].is_number_unsigned());
    EXPECT_EQ(record["port"]["word"], port);
    EXPECT_EQ(record["port"]["medium"], "uart");
    EXPECT_EQ(record["port"]["opened"], true);
    EXPECT_EQ(record["ports"], json::array());
    EXPECT_EQ(record["output_truncated"], false);
}

TEST(LibraryRunRecord, ALeafGetIsRecordedAsTheToolRecordsZeqget) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    message_log messages;
    const kestrum_options options = messages.options();
    json from_library;
    {
        // The block ends the guard's life before the tool opens the same port. The record is
        // fetched inside it because a closed session no longer gives one.
        session_guard guard;
        ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &guard.session), KESTRUM_OK);
        EXPECT_EQ(read_value(guard.session), "01020304");
        from_library = last_record(guard.session);
    }
    expect_call_fields(from_library, sim.port, "ZEQGET", 0);
    // JSON objects compare by keys and values, so neither the order of members nor the spacing of
    // this literal matters, but an extra or missing member fails.
    EXPECT_EQ(from_library["leaf"], json::parse(R"({"leaf": "00000104", "size": 4, "result_code": 0,
                                                      "result_name": "OK", "value": "01020304"})"));
    EXPECT_TRUE(from_library["chip"].is_null());
    EXPECT_TRUE(from_library["flash"].is_null());
    EXPECT_TRUE(from_library["error"].is_null());
    // The log gathers text from the open onwards, so this equality also means that the open itself
    // printed nothing.
    EXPECT_EQ(from_library["output"], messages.get());
    EXPECT_EQ(from_library["output"], "ZEQ code: 00000000 (OK)\nValue: 01020304\n");

    // The tool's record of the same work: alike but for the run's own facts.
    temp_dir dir;
    // The report file starts out absent in a fresh directory and gets one line from the run. A
    // second line would make the parse below throw.
    const std::string report = dir.file("runs.jsonl");
    const sim_run run = sim.run({"/report", report, sim.port, "ZEQGET", "00000104", "4"});
    ASSERT_EQ(run.run.exit_status, 0) << run.run.out;
    json from_tool = json::parse(read_file_bytes(report));
    // These three differ between any two runs; argv, for one, is empty in the library's record but
    // not in the tool's. All that remains, such as host, version, port and output, has to be
    // equal.
    for (const char* own : {"time", "duration_ms", "argv"}) {
        from_tool.erase(own);
        from_library.erase(own);
    }
    EXPECT_EQ(from_library, from_tool);
}

TEST(LibraryRunRecord, AGetThatTimesOutHasItsErrorAndItsText) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    message_log messages;
    kestrum_options options = messages.options();
    options.timeout_ms = 200;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &guard.session), KESTRUM_OK);
    // No simulated chip has this MAC, so the request goes unanswered until the 200 ms are over.
    const kestrum_dest nobody{.mac = {0x02, 0, 0, 0, 0, 0x01}, .tpg = {0, 0}, .subsystem_id = 0};
    // For a failed get, read_value gives the name of the error in place of the hex value.
    EXPECT_EQ(read_value(guard.session, &nobody), "KESTRUM_ERROR_TIMEOUT");
    const json record = last_record(guard.session);
    expect_call_fields(record, sim.port, "ZEQGET", 2);
    EXPECT_EQ(record["leaf"]["result_code"], -15);
    EXPECT_TRUE(record["leaf"]["value"].is_null());
    EXPECT_EQ(record["error"], json::parse(R"({"stage": "exchange", "code": -15, "code_name": "Exchange error",
                                                 "timed_out": true})"));
    EXPECT_EQ(record["output"], messages.get());
    // The text shows the same code as the number above, as 32-bit two's complement: 0x100000000 -
    // 15 = 0xFFFFFFF1.
    EXPECT_EQ(record["output"],
              "Timeout reached while receiving RIF response (200 ms elapsed) \nZEQ code: FFFFFFF1 (Exchange error)\n");
}

TEST(LibraryRunRecord, ABurnAndAVerifyThatDiffersHaveTheirFlashPart) {
    sim_fixture sim(FLASH_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    // The two images differ in one byte: burnt_byte in the first, burnt_byte ^ 0x5A in the second.
    const auto [burnt, changed, burnt_byte] = write_differing_images(dir);

    message_log messages;
    const kestrum_options options = messages.options();
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &guard.session), KESTRUM_OK);
    ASSERT_EQ(kestrum_burn(guard.session, nullptr, 1, burnt.c_str(), nullptr), KESTRUM_OK);
    const json burn = last_record(guard.session);
    expect_call_fields(burn, sim.port, "BURN", 0);
    EXPECT_EQ(burn["flash"]["operation"], "burn");
    EXPECT_EQ(burn["flash"]["bank"], 1);
    EXPECT_EQ(burn["flash"]["image"]["path"], burnt);
    EXPECT_EQ(burn["flash"]["image"]["sha256"], sha256_of(burnt));
    EXPECT_EQ(burn["flash"]["image"]["size"], read_file_bytes(burnt).size());
    EXPECT_TRUE(burn["flash"]["difference"].is_null());
    EXPECT_TRUE(burn["error"].is_null());
    // The text, progress pieces and all, as the callback got it.
    EXPECT_EQ(burn["output"], messages.get());
    // Progress is redrawn with carriage returns, and those stay in the recorded output as they
    // were sent.
    EXPECT_NE(burn["output"].get<std::string>().find("\r100%"), std::string::npos);

    // The message log keeps growing over the session, while a record holds the text of its own
    // call only. The size before the verify marks where that call's text begins.
    const size_t verify_from = messages.get().size();
    EXPECT_EQ(kestrum_verify(guard.session, nullptr, 1, changed.c_str(), nullptr), KESTRUM_ERROR_VERIFY);
    const json verify = last_record(guard.session);
    expect_call_fields(verify, sim.port, "VERIFY", 2);
    EXPECT_EQ(verify["flash"]["operation"], "verify");
    EXPECT_EQ(verify["flash"]["image"]["path"], changed);
    EXPECT_EQ(verify["flash"]["image"]["sha256"], sha256_of(changed));
    // The address is 0x100 + 0x123 = 0x223. "expected" is the byte from the image file given to
    // the verify, "actual" the one read from the chip, which still holds the first image.
    EXPECT_EQ(verify["flash"]["difference"],
              (json{{"address", 0x100 + 0x123}, {"expected", burnt_byte ^ 0x5A}, {"actual", burnt_byte}}));
    EXPECT_EQ(verify["error"]["stage"], "verify");
    EXPECT_EQ(verify["output"], messages.get().substr(verify_from));
}

// The length comes back as snprintf gives it: the whole line only into a
// buffer with room for its NUL too.
TEST(LibraryRunRecord, TheLengthIsGivenWhenTheBufferIsTooSmall) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    EXPECT_EQ(read_value(guard.session), "01020304");
    std::string line;
    (void)last_record(guard.session, &line);
    const int length = static_cast<int>(line.size());
    struct row {
        size_t capacity;
        bool whole;
    };
    // For a line of L characters, a capacity of L is still one short, as the NUL needs its own
    // place; L + 1 is the first that fits.
    for (const row r : {row{1, false}, row{16, false}, row{line.size(), false}, row{line.size() + 1, true},
                        row{line.size() + 100, true}}) {
        std::vector<char> buffer(r.capacity, 'x');
        EXPECT_EQ(kestrum_report_json(guard.session, buffer.data(), buffer.size()), length) << r.capacity;
        // A buffer that is too small gets an empty string, not a cut-off line as from snprintf.
        // Even capacity 1 has its 'x' replaced by the NUL.
        EXPECT_EQ(std::string(buffer.data()), r.whole ? line : "") << r.capacity;
    }
    // Reading the record is no call: it stays, and so does the last message.
    std::string again;
    (void)last_record(guard.session, &again);
    EXPECT_EQ(again, line);
}

TEST(LibraryRunRecord, NoRecordBeforeTheFirstCallNorAfterARefusedOne) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    char buffer[64];
    EXPECT_EQ(kestrum_report_json(nullptr, buffer, sizeof buffer), KESTRUM_ERROR_ARGUMENT);
    kestrum_session* session = nullptr;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &session), KESTRUM_OK);
    // Opening a session leaves no record; it takes a call such as the get below.
    EXPECT_EQ(kestrum_report_json(session, buffer, sizeof buffer), KESTRUM_ERROR_ARGUMENT);
    EXPECT_EQ(read_value(session), "01020304");
    EXPECT_GT(kestrum_report_json(session, nullptr, 0), 0);
    // Null is accepted only together with capacity 0.
    EXPECT_EQ(kestrum_report_json(session, nullptr, 10), KESTRUM_ERROR_ARGUMENT);
    // Refused before anything was sent: the earlier record is gone with it.
    uint8_t value[8];
    size_t length = 0;
    // One byte over the limit is refused on the arguments alone, which still clears the record of
    // the get before it.
    EXPECT_EQ(kestrum_get(session, nullptr, 0x104, KESTRUM_MAX_DATA + 1, nullptr, 0, value, sizeof value, &length,
                          nullptr),
              KESTRUM_ERROR_ARGUMENT);
    EXPECT_EQ(kestrum_report_json(session, buffer, sizeof buffer), KESTRUM_ERROR_ARGUMENT);
    EXPECT_EQ(read_value(session), "01020304");
    ASSERT_EQ(kestrum_close(session), KESTRUM_OK);
    EXPECT_EQ(kestrum_report_json(session, buffer, sizeof buffer), KESTRUM_ERROR_ARGUMENT);
}

struct inside_callback {
    kestrum_session* session = nullptr;
    // 1 means "not asked yet". It cannot be mistaken for an answer, since a record is longer than
    // one character and a refusal is an error code.
    int status = 1;
};

void read_record_inside(const char* /*text*/, size_t /*length*/, void* user) {
    auto& inside = *static_cast<inside_callback*>(user);
    // The session is null while kestrum_open runs, so text from the open is passed over, and the
    // status check limits the attempt to the first message of the get.
    if (inside.session != nullptr && inside.status == 1) {
        inside.status = kestrum_report_json(inside.session, nullptr, 0);
    }
}

TEST(LibraryRunRecord, FromInsideTheSessionsOwnCallbackIsAThreadError) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    inside_callback inside;
    kestrum_options options{};
    options.on_message = read_record_inside;
    options.message_user = &inside;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &guard.session), KESTRUM_OK);
    inside.session = guard.session;
    EXPECT_EQ(read_value(guard.session), "01020304");
    EXPECT_EQ(inside.status, KESTRUM_ERROR_THREAD);
    // The refused attempt neither disturbed the running get nor cost it its record.
    EXPECT_EQ(last_record(guard.session)["command"], "ZEQGET");
}

}  // namespace
