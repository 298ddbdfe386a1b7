// What a call hands back besides its error: the flash result record, typed
// progress events, the session's last message, and the error each failure
// kind gives (numbers out of range refused before anything is sent, a reply
// that does not decode a transport failure).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "lib/lib_test_support.h"

namespace {

// Runs library calls against a simulated chip and compares the records they fill with what the
// test arranged. The flash tests that read a record go through extras_into, which clears it,
// stamps the size fields and hands back extras pointing at it, so record and recorder have to
// outlive the call. Progress callbacks append to a recorded_events reached through their user
// pointer and are judged after the call has returned. The last message belongs to the session and
// is replaced as calls go by, so a test reads it straight after the call it is about.
const char FLASH_CHIP[] = R"({ "chips": [ { "identity": "C011510600000006", "flash": {} } ] })";

struct recorded_events {
    std::vector<kestrum_progress_event> events;
    std::vector<int> percents;
};

int record_event(const kestrum_progress_event* event, void* user) {
    // The event is copied, so the checks made after the call do not depend on the pointer the
    // callback was given.
    static_cast<recorded_events*>(user)->events.push_back(*event);
    return 0;
}

void record_percent(int percent, void* user) {
    static_cast<recorded_events*>(user)->percents.push_back(percent);
}

kestrum_flash_extras extras_into(kestrum_flash_result& result, recorded_events* events = nullptr) {
    // The clearing has to come before the size is set, or it would wipe the size again, and a
    // record of size 0 is refused. Since result is a reference, sizeof gives the size of the
    // record and not of a pointer.
    result = kestrum_flash_result{};
    result.size = sizeof result;
    // The extras keep the addresses of both arguments. Without a recorder the callback and its
    // user pointer are both null, so the two stay consistent.
    return kestrum_flash_extras{.size = sizeof(kestrum_flash_extras),
                                .progress_event = events != nullptr ? record_event : nullptr,
                                .progress_event_user = events,
                                .result = &result};
}

TEST(LibraryResults, ABurnReportsTypedProgressInBytesOfTheImageFile) {
    sim_fixture sim(FLASH_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    const std::string image = write_qp52_image(dir, 8 * 1024);
    // Progress is measured in bytes of the file on disk, so the expected total is read back from
    // the file and not taken from the 8 * 1024 passed above.
    const uint64_t file_size = read_file_bytes(image).size();
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    recorded_events seen;
    kestrum_flash_options options{};
    options.progress = record_percent;
    // The same recorder serves the percent callback here and the event callback in the extras,
    // which lets the test compare how often the two were called.
    options.progress_user = &seen;
    kestrum_flash_result result;
    const kestrum_flash_extras extras = extras_into(result, &seen);
    ASSERT_EQ(kestrum_burn_ex(guard.session, nullptr, 1, image.c_str(), &options, &extras), KESTRUM_OK);
    // At least a first and a last event are needed for the checks below, and front() or back() on
    // an empty vector would be undefined, so the test stops here if they are missing.
    ASSERT_GE(seen.events.size(), 2u);
    EXPECT_EQ(seen.events.size(), seen.percents.size());
    EXPECT_EQ(seen.events.front().done, 0u);
    EXPECT_EQ(seen.events.back().done, file_size);
    uint64_t before = 0;
    for (const kestrum_progress_event& event : seen.events) {
        EXPECT_EQ(event.size, sizeof(kestrum_progress_event));
        EXPECT_EQ(event.stage, KESTRUM_STAGE_PROGRAM);
        EXPECT_EQ(event.total, file_size);
        // Two events may report the same position, but the position must not go back.
        EXPECT_GE(event.done, before);
        before = event.done;
    }
    EXPECT_EQ(seen.percents.front(), 0);
    EXPECT_EQ(seen.percents.back(), 100);
    EXPECT_EQ(result.size, sizeof result);
    // The events name the program stage while the burn runs, but after a success the record names
    // none.
    EXPECT_EQ(result.stage, KESTRUM_STAGE_NONE);
    EXPECT_EQ(result.zeq_result, 0);
    EXPECT_EQ(result.differs, 0);
    EXPECT_STREQ(kestrum_last_message(guard.session), "");
}

// The image differs from the flash in one byte: the record says where and
// how, and the last message keeps the lines without the progress pieces.
TEST(LibraryResults, AVerifyDifferenceHasItsAddressAndBytes) {
    sim_fixture sim(FLASH_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    const auto [burnt, changed, burnt_byte] = write_differing_images(dir);

    // The collector is declared before the guard, so it is destroyed after it, and the callback's
    // target outlives the guard that holds the session.
    message_log messages;
    const kestrum_options options = messages.options();
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &guard.session), KESTRUM_OK);
    ASSERT_EQ(kestrum_burn(guard.session, nullptr, 1, burnt.c_str(), nullptr), KESTRUM_OK);
    kestrum_flash_result result;
    const kestrum_flash_extras extras = extras_into(result);
    EXPECT_EQ(kestrum_verify_ex(guard.session, nullptr, 1, changed.c_str(), nullptr, &extras), KESTRUM_ERROR_VERIFY);
    EXPECT_EQ(result.stage, KESTRUM_STAGE_VERIFY);
    EXPECT_EQ(result.differs, 1);
    // The sum is 0x223, the same address that the text line checked below prints as 0x00000223.
    EXPECT_EQ(result.verify_address, 0x100u + 0x123u);
    // Expected is the byte in the image file and actual the byte in the flash, which still holds
    // the burnt image. If the burnt byte were 0x10, the record would say expected 0x4A and actual
    // 0x10.
    EXPECT_EQ(result.expected, static_cast<uint8_t>(burnt_byte ^ 0x5A));
    EXPECT_EQ(result.actual, burnt_byte);
    EXPECT_EQ(result.timed_out, 0);
    const std::string last = kestrum_last_message(guard.session);
    EXPECT_EQ(last.find('\r'), std::string::npos) << last;
    // The text is 18 characters long with its newline. Finding it at the very start shows that
    // nothing of the earlier burn is left in the message.
    EXPECT_EQ(last.substr(0, 18), "Verify started...\n");
    EXPECT_NE(last.find("\nVerify failed at address 0x00000223. Expected: 0x"), std::string::npos) << last;
    EXPECT_NE(last.find("\nTime elapsed: "), std::string::npos) << last;
    // The callback got the same lines, and the percentages between them.
    EXPECT_NE(messages.get().find("\r0%"), std::string::npos);
    // The next call that succeeds leaves no last message.
    kestrum_fw_identity identity{};
    EXPECT_EQ(kestrum_identity(guard.session, nullptr, &identity), KESTRUM_OK);
    EXPECT_STREQ(kestrum_last_message(guard.session), "");
}

// One row of the failure table: how the call is made to fail, then the error, record fields and
// text it must give.
struct failing_flash {
    const char* name;
    const char* file;  // "" for the test's good image
    bool to_nobody;    // the chip at a destination that never answers
    int error;
    int stage;
    int timed_out;
    // It stays 0 where the image file could not be opened and is -15 where the chip gave no
    // answer.
    int32_t zeq_result;
    // A "%s" in it stands for the path of the image file, which is known only at run time.
    const char* message;  // a line of the last message
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a row. Without it a
// failure would show the row as raw bytes.
void PrintTo(const failing_flash& row, std::ostream* out) {
    *out << row.name;
}

class LibraryFlashFailures : public testing::TestWithParam<failing_flash> {};

TEST_P(LibraryFlashFailures, FillTheResultRecord) {
    const failing_flash& row = GetParam();
    sim_fixture sim(FLASH_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    const std::string good = write_qp52_image(dir, 512);
    // A named file is not created, only its path in the temporary directory is formed, so opening
    // it fails.
    const std::string file = row.file[0] != '\0' ? dir.file(row.file) : good;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    // The 0x02 in the first byte marks a locally administered address, one that no manufacturer
    // assigns.
    const kestrum_dest nobody{.mac = {0x02, 0, 0, 0, 0, 0x01}, .tpg = {0, 0}, .subsystem_id = 0};
    kestrum_flash_result result;
    const kestrum_flash_extras extras = extras_into(result);
    EXPECT_EQ(kestrum_burn_ex(guard.session, row.to_nobody ? &nobody : nullptr, 1, file.c_str(), nullptr, &extras),
              row.error);
    EXPECT_EQ(result.stage, row.stage);
    EXPECT_EQ(result.timed_out, row.timed_out);
    EXPECT_EQ(result.zeq_result, row.zeq_result);
    const std::string last = kestrum_last_message(guard.session);
    std::string expected = row.message;
    const size_t path = expected.find("%s");
    // The check for npos matters, as replace throws when its position lies past the end. A row
    // without "%s" is compared as it stands.
    if (path != std::string::npos) expected.replace(path, 2, file);
    EXPECT_NE(last.find(expected), std::string::npos) << last;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LibraryFlashFailures,
    testing::Values(failing_flash{"MissingImage", "missing.hex", false, KESTRUM_ERROR_FAILED, KESTRUM_STAGE_FILE, 0,
                                  0, "Failed to open FW file '%s' \n"},
                    failing_flash{"ChipThatNeverAnswers", "", true, KESTRUM_ERROR_TIMEOUT, KESTRUM_STAGE_CHIP_POLL, 1,
                                  -15, "Operation Failed - Polling chip failed"}),
    [](const testing::TestParamInfo<failing_flash>& row) { return std::string(row.param.name); });

TEST(LibraryResults, ExtrasAndResultsOfAnotherSizeAreRefused) {
    sim_fixture sim(FLASH_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    // The mark is taken after the open, so that the frames of opening the session do not count as
    // traffic of the refused calls.
    const size_t from = sim.transcript_size();
    kestrum_flash_result result;
    kestrum_flash_extras extras = extras_into(result);
    // The two sizes are spoiled one at a time. First the extras are one byte short with a good
    // record, then the extras are right and the record says 0, so each refusal has a single cause.
    extras.size = sizeof extras - 1;
    EXPECT_EQ(kestrum_erase_ex(guard.session, nullptr, 1, nullptr, &extras), KESTRUM_ERROR_ARGUMENT);
    extras.size = sizeof extras;
    result.size = 0;
    EXPECT_EQ(kestrum_erase_ex(guard.session, nullptr, 1, nullptr, &extras), KESTRUM_ERROR_ARGUMENT);
    ASSERT_TRUE(sim.sync());
    for (const transcript_entry& e : sim.transcript(from)) EXPECT_NE(e.dir, "in") << e.kind;
}

// Every number is checked before anything goes out.
TEST(LibraryResults, SizesOutOfRangeAreRefusedBeforeAnythingIsSent) {
    sim_fixture sim(chip_with_value("01020304"));
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    const size_t from = sim.transcript_size();
    // Twice the limit, so that the calls below passing KESTRUM_MAX_DATA + 1 bytes still point at
    // that much real memory.
    static uint8_t buffer[2 * KESTRUM_MAX_DATA];
    // Both start with values no refused call would produce: the length must be set to 0, while the
    // code must be left as it was.
    size_t length = 99;
    int32_t code = 12345;
    // 65544 is 65536 + 8, so cut to 16 bits it would look like a harmless 8. The largest 32-bit
    // number would wrap if anything were added to it before the comparison.
    for (uint32_t size : {uint32_t{KESTRUM_MAX_DATA + 1}, uint32_t{65544}, uint32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(kestrum_get(guard.session, nullptr, 0x00000104, size, nullptr, 0, buffer, sizeof buffer, &length,
                              &code),
                  KESTRUM_ERROR_ARGUMENT)
            << size;
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(code, 12345);
    }
    // The size of 4 is fine here, so the refusal has to come from the length of the parameters.
    EXPECT_EQ(kestrum_get(guard.session, nullptr, 0x00000104, 4, buffer, KESTRUM_MAX_DATA + 1, buffer, sizeof buffer,
                          &length, &code),
              KESTRUM_ERROR_ARGUMENT);
    EXPECT_EQ(kestrum_set(guard.session, nullptr, 0x00000104, buffer, KESTRUM_MAX_DATA + 1, &code),
              KESTRUM_ERROR_ARGUMENT);
    ASSERT_TRUE(sim.sync());
    for (const transcript_entry& e : sim.transcript(from)) EXPECT_NE(e.dir, "in") << e.kind;
    // The largest sizes are taken.
    EXPECT_EQ(kestrum_get(guard.session, nullptr, 0x00000104, KESTRUM_MAX_DATA, nullptr, 0, buffer, sizeof buffer,
                          &length, &code),
              KESTRUM_OK);
    // The chip's value has four bytes although far more were asked for, and the length reports
    // what came back.
    EXPECT_EQ(hex_text(buffer, length), "01020304");
}

// A get of leaf 0x00000104 into a buffer of `capacity` bytes.
int get_value(kestrum_session* session, uint32_t size, uint8_t* buffer, size_t capacity, int32_t& code) {
    size_t length = 0;
    return kestrum_get(session, nullptr, 0x00000104, size, nullptr, 0, buffer, capacity, &length, &code);
}

// A reply that does not decode is the exchange's failure, not the chip's answer.
TEST(LibraryResults, AReplyThatDoesNotDecodeIsATransportFailure) {
    // The fault is tied to leaf 0x00000104, the one get_value reads.
    sim_fixture sim(chip_with_value("01020304", R"(, "faults": [ { "kind": "corrupt", "leaf": "0x00000104" } ])"));
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    uint8_t value[16];
    int32_t code = 0;
    EXPECT_EQ(get_value(guard.session, 4, value, sizeof value, code), KESTRUM_ERROR_TRANSPORT);
    // As a 32-bit pattern -16 is FFFFFFF0, which is how the message below writes the same code.
    EXPECT_EQ(code, -16);
    EXPECT_STREQ(kestrum_last_message(guard.session), "ZEQ code: FFFFFFF0 (Response parse error)\n");
}

// More text than the last message holds, in one line: the line's end.
TEST(LibraryResults, TheLastMessageKeepsTheEndOfALongLine) {
    // Two hex digits make a byte, so these 8000 digits are a value of 4000 bytes, the size asked
    // for below.
    sim_fixture sim(chip_with_value(std::string(2 * 4000, 'A')));
    ASSERT_TRUE(sim.ok) << sim.error;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    uint8_t small[8];
    int32_t code = 0;
    // The value does not fit the caller's buffer: ARGUMENT, after the value line of 8007 bytes.
    EXPECT_EQ(get_value(guard.session, 4000, small, sizeof small, code), KESTRUM_ERROR_ARGUMENT);
    const std::string last = kestrum_last_message(guard.session);
    // With the newline this is KESTRUM_LAST_MESSAGE_SIZE - 1 characters, which leaves one for the
    // terminating null. The start of the line is what gets dropped.
    EXPECT_EQ(last, std::string(KESTRUM_LAST_MESSAGE_SIZE - 2, 'A') + "\n");
}

// The text without its progress pieces ("\r<n>%").
std::string without_progress(const std::string& text) {
    std::string kept;
    for (size_t i = 0; i < text.size(); ++i) {
        // For a character other than '\r' the end stays at i + 1, so the test for a progress piece
        // fails and the character is kept. A '\r' without digits, or with digits but no '%', is
        // kept too.
        size_t end = i + 1;
        while (text[i] == '\r' && end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > i + 1 && end < text.size() && text[end] == '%') {
            // This stops on the '%', and the loop's own step moves past it. In "\r45%ok" the index
            // goes from 0 to 3 and the next character looked at is 'o'.
            i = end;
            continue;
        }
        kept += text[i];
    }
    return kept;
}

// More text than the last message holds, in short lines (a /debug verify
// that fails at the image's end): the last whole lines that fit.
TEST(LibraryResults, TheLastMessageKeepsTheLastWholeLines) {
    sim_fixture sim(FLASH_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    hex_image::bytes data = hex_image::varied(16 * 1024);
    const std::string burnt = dir.file("burnt.hex");
    write_file_bytes(burnt, hex_image::qp52_image(data));
    // The change comes after the first file is written, so the two images differ in the last data
    // byte alone and the verify has to run through the whole image to find it.
    data.back() ^= 0xFF;
    const std::string changed = dir.file("changed.hex");
    write_file_bytes(changed, hex_image::qp52_image(data));
    message_log messages;
    kestrum_options options = messages.options();
    options.debug = 1;
    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), &options, &guard.session), KESTRUM_OK);
    ASSERT_EQ(kestrum_burn(guard.session, nullptr, 1, burnt.c_str(), nullptr), KESTRUM_OK);
    // Drops the lines of the burn, so that what is compared below is the text of the verify alone.
    messages.text.clear();
    EXPECT_EQ(kestrum_verify(guard.session, nullptr, 1, changed.c_str(), nullptr), KESTRUM_ERROR_VERIFY);
    const std::string lines = without_progress(messages.get());
    constexpr size_t ROOM = KESTRUM_LAST_MESSAGE_SIZE - 1;
    // Without more text than fits nothing would be cut. It also keeps the unsigned subtraction
    // below from wrapping.
    ASSERT_GT(lines.size(), ROOM);
    // The search starts one character before the last ROOM, because a newline there means that
    // exactly ROOM characters of whole lines follow. With 10 characters and room for 6 it starts
    // at index 3, and a newline at 3 keeps indexes 4 to 9.
    const size_t start = lines.find('\n', lines.size() - ROOM - 1) + 1;
    const std::string last = kestrum_last_message(guard.session);
    EXPECT_EQ(last, lines.substr(start));
    EXPECT_NE(last.find("Verify failed at address"), std::string::npos);
}

}  // namespace

namespace {

// The image check's finding, in the result record (not in the text): the
// line at fault and its fault, the missing end, the two identities of an
// image for another chip.
TEST(LibraryResults, TheImageCheckNamesWhatIsWrong) {
    sim_fixture sim(FLASH_CHIP);
    ASSERT_TRUE(sim.ok) << sim.error;
    temp_dir dir;
    const std::string good = hex_image::qp52_image(hex_image::varied(64));
    // Line 2's last checksum digit changed; the end-of-file record cut off.
    std::string damaged = good;
    const size_t second_end = damaged.find('\n', damaged.find('\n') + 1);
    damaged[second_end - 1] = damaged[second_end - 1] == '0' ? '1' : '0';
    const std::string endless = good.substr(0, good.rfind(":00000001FF"));
    // The image of another chip: other header words.
    hex_image::writer other;
    // The first word starts with 50 where the simulated chip's identity starts with C0. The image
    // is otherwise complete, with data and an end record, so the identity is what it is refused
    // for.
    other.data(0, hex_image::fw_header(0x50115106, 0x00000006, hex_image::word_order::big));
    other.data(0x100, hex_image::varied(64));
    other.end_of_file();
    write_file_bytes(dir.file("damaged.hex"), damaged);
    write_file_bytes(dir.file("endless.hex"), endless);
    write_file_bytes(dir.file("other.hex"), other.text);

    session_guard guard;
    ASSERT_EQ(kestrum_open(sim.port.c_str(), nullptr, &guard.session), KESTRUM_OK);
    struct image_case {
        const char* file;
        int fault;
        // Counted from 1, and 0 for a fault that does not belong to a single line.
        uint32_t line;
    };
    const image_case cases[] = {
        {"damaged.hex", KESTRUM_IMAGE_FAULT_CHECKSUM, 2},
        {"endless.hex", KESTRUM_IMAGE_FAULT_NO_END, 0},
        {"other.hex", KESTRUM_IMAGE_FAULT_INCOMPATIBLE, 0},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.file);
        kestrum_flash_result result;
        const kestrum_flash_extras extras = extras_into(result);
        EXPECT_EQ(kestrum_burn_ex(guard.session, nullptr, 1, dir.file(c.file).c_str(), nullptr, &extras),
                  KESTRUM_ERROR_FAILED);
        EXPECT_EQ(result.stage, KESTRUM_STAGE_IMAGE_CHECK);
        EXPECT_EQ(result.image_fault, c.fault);
        EXPECT_EQ(result.image_line, c.line);
        // The two identities are expected only for an image of another chip. For the other faults
        // the chip's family name has to stay empty.
        if (c.fault == KESTRUM_IMAGE_FAULT_INCOMPATIBLE) {
            EXPECT_STREQ(result.chip.family_name, "QP52");
            EXPECT_EQ(result.chip.raw[0], 0xC0);
            EXPECT_STRNE(result.image.family_name, "QP52");
            EXPECT_NE(std::string(result.image.text).find("[50115106"), std::string::npos) << result.image.text;
        } else {
            EXPECT_EQ(result.chip.family_name[0], '\0');
        }
    }
    // A good image leaves nothing there.
    kestrum_flash_result result;
    const kestrum_flash_extras extras = extras_into(result);
    write_file_bytes(dir.file("good.hex"), good);
    EXPECT_EQ(kestrum_burn_ex(guard.session, nullptr, 1, dir.file("good.hex").c_str(), nullptr, &extras), KESTRUM_OK);
    EXPECT_EQ(result.image_fault, KESTRUM_IMAGE_FAULT_NONE);
}

}  // namespace
