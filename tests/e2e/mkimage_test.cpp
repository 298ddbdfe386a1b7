// kestrum-mkimage through its binary: what kestrum's EXTRACT-FW reads from
// its images, srec_info and srec_cat (package srecord) as the judges of the
// Intel HEX and of the bytes it holds, BURN, VERIFY and LOAD of its output
// against the simulator, the README's srec_cat recipes, and the messages of
// wrong command lines and inputs.
#include <gtest/gtest.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "e2e/flash_test_support.h"

namespace {

using namespace flash_test;
using hex_image::bytes;
using hex_image::word_order;

constexpr const char* SREC_CAT = "/usr/bin/srec_cat";
constexpr const char* SREC_INFO = "/usr/bin/srec_info";

run_result mkimage(const std::vector<std::string>& args, const std::string& cwd = "") {
    run_options options;
    options.cwd = cwd;
    return run_program(KESTRUM_MKIMAGE_BIN, args, options);
}

// Runs kestrum-mkimage in dir and expects it to succeed silently.
void make(const temp_dir& dir, const std::vector<std::string>& args) {
    run_result r = mkimage(args, dir.path);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

std::string extract_fw(const std::string& path) {
    run_result r = run_kestrum({"EXTRACT-FW", path});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    return r.out;
}

// What the image makes the flash hold, as srec_cat reads it: the bytes from
// the image's lowest address to its highest, 0xFF in the holes, every word
// reversed back for a little-endian file. srec_info must accept the file.
std::string srec_flash(const std::string& path, bool little_endian) {
    run_result info = run_program(SREC_INFO, {path, "-intel"});
    EXPECT_EQ(info.exit_status, 0) << "srec_info refuses " << path << ": " << info.err;
    const std::string out = path + ".bin";
    std::vector<std::string> args = {path, "-intel"};
    if (little_endian) args.insert(args.end(), {"-byte-swap", "4"});
    args.insert(args.end(), {"-fill", "0xFF", "-over", path, "-intel", "-o", out, "-binary"});
    run_result r = run_program(SREC_CAT, args);
    EXPECT_EQ(r.exit_status, 0) << "srec_cat: " << r.err;
    return read_file_bytes(out);
}

bytes pseudo_random(size_t count, uint32_t seed) {
    bytes out(count);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

std::string write_binary(const temp_dir& dir, const std::string& name, const bytes& data) {
    write_file_bytes(dir.file(name), std::string(data.begin(), data.end()));
    return dir.file(name);
}

bytes padded(bytes data) {
    while (data.size() % 4 != 0) data.push_back(0xFF);
    return data;
}

uint32_t word_of(const std::string& hex16, size_t at) {
    return static_cast<uint32_t>(std::stoul(hex16.substr(at, 8), nullptr, 16));
}

// The firmware header of an identity given as 16 digits.
bytes header_of(const std::string& identity) {
    return hex_image::fw_header(word_of(identity, 0), word_of(identity, 8), word_order::big);
}

struct identity_case {
    std::vector<std::string> args;
    std::string identity;  // the 16 digits EXTRACT-FW shows
    std::string line;      // what follows "[FW]: "
};

TEST(MkImage, ExtractFwPrintsTheIdentityGiven) {
    const identity_case cases[] = {
        {{"--family", "QP52", "--fw-version", "1.21.1"}, "C011510000000000", "QP52 1.21.1  [C011510000000000]"},
        {{"--family", "qn63", "--fw-version", "2.3.4"}, "D020340000000000", "QN63 2.3.4  [D020340000000000]"},
        // Builds above 15 and family codes above 15 take the extension in bytes 3 and 6.
        {{"--family", "QN63", "--fw-version", "1.2.200"}, "D010280200000C00", "QN63 1.2.200  [D010280200000C00]"},
        {{"--family", "QP7400", "--fw-version", "0.0.0"}, "4000000200001000", "QP7400 0.0.0  [4000000200001000]"},
        {{"--family", "QP7500", "--fw-version", "1.21.161"}, "C011510200001A00",
         "QP7500 1.21.161  [C011510200001A00]"},
        {{"--family", "QN8600", "--fw-version", "255.255.255"}, "0FFFFF0200002F00",
         "QN8600 255.255.255  [0FFFFF0200002F00]"},
        {{"--family", "QN41", "--fw-version", "1.35.0", "--side", "tx"}, "4012301000000000",
         "QN41 1.35.0 TX [4012301000000000]"},
        {{"--family", "QN41", "--fw-version", "1.35.0", "--side", "RX"}, "4012300000000000",
         "QN41 1.35.0 RX [4012300000000000]"},
        {{"--family", "BRESKA", "--fw-version", "35.69.6", "--side", "rx"}, "1234560000000000",
         "Unknown 35.69.6  [1234560000000000]"},
        {{"--identity", "C011510600001A06"}, "C011510600001A06", "QP7500 1.21.161  [C011510600001A06]"},
        {{"--identity=c011510600000006"}, "C011510600000006", "QP52 1.21.1  [C011510600000006]"},
    };
    temp_dir dir;
    const bytes binary = pseudo_random(101, 1);  // not a whole number of words
    write_binary(dir, "app.bin", binary);
    for (const identity_case& k : cases) {
        for (const char* name : {"fw.hex", "fw.ihex", "FW.IHEX"}) {
            SCOPED_TRACE(k.line + " in " + name);
            std::vector<std::string> args = k.args;
            args.insert(args.end(), {"-o", name, "app.bin"});
            make(dir, args);
            EXPECT_EQ(extract_fw(dir.file(name)), "[FW]: " + k.line + "\n");
            const bool little = std::string(name) != "fw.hex";
            EXPECT_EQ(srec_flash(dir.file(name), little), flash_image({{0, header_of(k.identity)}, {20, padded(binary)}}));
        }
    }
}

TEST(MkImage, BinaryLandsAtItsOffsetAcrossSegments) {
    temp_dir dir;
    const bytes binary = pseudo_random(70001, 2);  // from 0x100 past 0x10000
    write_binary(dir, "app.bin", binary);
    for (const char* name : {"fw.hex", "fw.ihex"}) {
        SCOPED_TRACE(name);
        make(dir, {"--family", "QP52", "--fw-version", "1.21.1", "--offset", "0x100", "-o", name, "app.bin"});
        const std::string text = read_file_bytes(dir.file(name));
        EXPECT_NE(text.find("\n:020000040001F9\n"), std::string::npos) << "no extended linear address record";
        EXPECT_EQ(text.substr(text.size() - 13), "\n:00000001FF\n");
        EXPECT_EQ(srec_flash(dir.file(name), std::string(name) == "fw.ihex"),
                  flash_image({{0, header_of("C011510000000000")}, {0x100, padded(binary)}}));
    }
}

TEST(MkImage, ImageOfTheChipsIdentityBurnsAndVerifies) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    // As a user does it: the identity from the chip, then the image.
    sim_run identity = c.run({"ZEQGET", "00010300", "8"});
    ASSERT_EQ(identity.run.out, std::string("ZEQ code: 00000000 (OK)\nValue: ") + QP52 + "\n");
    const bytes binary = pseudo_random(3001, 3);
    write_binary(c.dir, "app.bin", binary);
    make(c.dir, {"--identity", QP52, "-o", "fw.hex", "app.bin"});
    make(c.dir, {"--family", "QP52", "--fw-version", "1.21.1", "-o", "fw.ihex", "app.bin"});
    for (const auto& [bank, name] : {std::pair{"1", "fw.hex"}, std::pair{"2", "fw.ihex"}}) {
        SCOPED_TRACE(name);
        sim_run burn = c.run({"BURN", bank, c.dir.file(name)});
        EXPECT_EQ(burn.run.exit_status, 0) << burn.run.out;
        EXPECT_NE(burn.run.out.find("\r100%\nTime elapsed: "), std::string::npos) << burn.run.out;
        sim_run verify = c.run({"VERIFY", bank, c.dir.file(name)});
        EXPECT_EQ(verify.run.exit_status, 0) << verify.run.out;
    }
    EXPECT_EQ(c.bank("bank1"), flash_image({{0, header_of(QP52)}, {20, padded(binary)}}));
    EXPECT_EQ(c.bank("bank2"), flash_image({{0, header_of("C011510000000000")}, {20, padded(binary)}}));
}

TEST(MkImage, ImageForAnotherChipIsRefusedByBurn) {
    chip c(QP52);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    write_binary(c.dir, "app.bin", pseudo_random(100, 4));
    make(c.dir, {"--family", "QN63", "--fw-version", "2.3.4", "-o", "fw.hex", "app.bin"});
    sim_run burn = c.run({"BURN", "1", c.dir.file("fw.hex")});
    EXPECT_EQ(burn.run.exit_status, 2);
    EXPECT_EQ(without_times(burn.run.out),
              "Burn started...\n"
              "Operation Failed - You are trying to load a non compatible image into chip\n"
              "Chip : QP52 1.21.1  [C011510600000006]\n"
              "Image: QN63 2.3.4  [D020340000000000]\n"
              "\nTime elapsed: T seconds\n");
    EXPECT_TRUE(block_requests(burn.transcript, EPROM_LEAF, 1).empty());
}

TEST(MkImage, BankTableBurnsAndVerifies) {
    chip c(QN63);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    const bytes boot = pseudo_random(5000, 5);
    const bytes app = pseudo_random(70001, 6);
    write_binary(c.dir, "boot.bin", boot);
    write_binary(c.dir, "app.bin", app);
    write_file_bytes(c.dir.file("board.txt"), "# leaf values\n00020001 A1A2A3\n\n00020002 B1  # one byte\n");
    // Relative names are read beside the description, wherever it is run from.
    write_file_bytes(c.dir.file("banks.txt"),
                     "# the banks, in flash order\n"
                     "firmware file=boot.bin family=QN63 fw-version=2.3.4\n"
                     "firmware file=app.bin identity=D020340000000006 offset=0x40 start=0x20000\n"
                     "upt leaves=board.txt family=QN63 fw-version=2.3.4 parent=2 setup=513 board=171 "
                     "device=9 file-version=1000\n");
    temp_dir elsewhere;
    make(elsewhere, {"--banks", c.dir.file("banks.txt"), "-o", c.dir.file("banks.hex")});
    make(c.dir, {"--banks", "banks.txt", "-o", "banks.ihex"});
    const std::string listing =
        "Bank 1 [FW]             : QN63 2.3.4  [D020340000000000]\n"
        "\n"
        "Bank 2 [FW]             : QN63 2.3.4  [D020340000000006]\n"
        "\n"
        "Bank 3 [UPT] [parent: 2]: QN63 2.3.4  [D020340000000000]\n"
        "                   Setup: 513   Device   : 9 \n"
        "                   Board: 171   File Ver.: 1000 \n"
        "\n";
    EXPECT_EQ(extract_fw(c.dir.file("banks.hex")), listing);
    EXPECT_EQ(extract_fw(c.dir.file("banks.ihex")), listing);

    // The UPT bank holds what BURN of the same leaves as a .upt file writes.
    make(c.dir, {"--leaves", "board.txt", "--family", "QN63", "--fw-version", "2.3.4", "--setup", "513", "--board",
                 "171", "--device", "9", "--file-version", "1000", "-o", "board.upt"});
    sim_run upt_burn = c.run({"BURN", "3", c.dir.file("board.upt")});
    ASSERT_EQ(upt_burn.run.exit_status, 0) << upt_burn.run.out;

    // Banks at 4 KiB boundaries, each as long as its content rounded up to 4 KiB.
    const uint32_t app_size = (0x40 + 70004 + 0xFFF) / 0x1000 * 0x1000;
    const uint32_t upt_start = 0x20000 + app_size;
    bytes table = hex_image::bank_table(
        {{1, 0, 0x1000, 0x2000}, {1, 0, 0x20000, app_size}, {2, 2, upt_start, 0x1000}}, word_order::big);
    table.insert(table.end(), 4, 0x00);
    for (const char* name : {"banks.hex", "banks.ihex"}) {
        SCOPED_TRACE(name);
        sim_run burn = c.run({"BURN", "1", c.dir.file(name)});
        EXPECT_EQ(burn.run.exit_status, 0) << burn.run.out;
        sim_run verify = c.run({"VERIFY", "1", c.dir.file(name)});
        EXPECT_EQ(verify.run.exit_status, 0) << verify.run.out;
    }
    const std::string upt_bank = c.bank("bank3");
    EXPECT_EQ(upt_bank.size(), 32u + 12 + 12);  // header, then two leaves padded to words
    const std::string flash = c.bank("bank1");
    EXPECT_EQ(flash, flash_image({{0, table},
                                  {0x1000, header_of("D020340000000000")},
                                  {0x1014, boot},
                                  {0x20000, header_of("D020340000000006")},
                                  {0x20040, padded(app)},
                                  {upt_start, bytes(upt_bank.begin(), upt_bank.end())}}));
    EXPECT_EQ(srec_flash(c.dir.file("banks.hex"), false), flash);
    EXPECT_EQ(srec_flash(c.dir.file("banks.ihex"), true), flash);
}

struct upt_case {
    const char* chip_identity;
    std::vector<std::string> identity_args;
    std::string listing;
    uint32_t first_address;  // of the file's data
};

TEST(MkImage, UptFileLoadsItsLeaves) {
    const upt_case cases[] = {
        {QP52,
         {"--identity", QP52, "--setup", "1", "--board", "2", "--device", "3", "--file-version", "4"},
         "[UPT]: QP52 1.21.1  [C011510600000006]\nSetup: 1   Device   : 3 \nBoard: 2   File Ver.: 4 \n", 0},
        // Chips before QP52 read the short header at 0x0FE4, which has no board description.
        {QN41_TX,
         {"--family", "QN41", "--fw-version", "1.35.0", "--side", "tx"},
         "[UPT]: QN41 1.35.0 TX [4012301000000000]\nSetup: 0   Device   : 0 \nBoard: 0   File Ver.: 0 \n", 0x0FE4},
    };
    for (const upt_case& k : cases) {
        SCOPED_TRACE(k.chip_identity);
        chip c(k.chip_identity, "", R"({"address":"0x00020001","value":"000000"},{"address":"0x00020002","value":"00"})");
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        write_file_bytes(c.dir.file("board.txt"), "00020001 0A0B0C\r\n00020002 FF\r\n");
        std::vector<std::string> args = {"--leaves", "board.txt", "-o", "board.upt"};
        args.insert(args.end(), k.identity_args.begin(), k.identity_args.end());
        make(c.dir, args);
        const std::string path = c.dir.file("board.upt");
        EXPECT_EQ(extract_fw(path), k.listing);
        const std::string text = read_file_bytes(path);
        EXPECT_EQ(std::stoul(text.substr(3, 4), nullptr, 16), k.first_address) << text;
        (void)srec_flash(path, false);  // well-formed
        sim_run load = c.run({"LOAD", path});
        EXPECT_EQ(load.run.exit_status, 0) << load.run.out;
        EXPECT_NE(load.run.out.find("\n 2 out of 2 leaves loaded successfully."), std::string::npos) << load.run.out;
        EXPECT_EQ(c.run({"ZEQGET", "00020001", "3"}).run.out, "ZEQ code: 00000000 (OK)\nValue: 0A0B0C\n");
        EXPECT_EQ(c.run({"ZEQGET", "00020002", "1"}).run.out, "ZEQ code: 00000000 (OK)\nValue: FF\n");
    }
}

// The indented code blocks of the README's "Image layout" section that run srec_cat.
std::string readme_recipes() {
    const std::string readme = read_file_bytes(std::string(KESTRUM_SOURCE_DIR) + "/README.md");
    const size_t begin = readme.find("\n## Image layout\n");
    if (begin == std::string::npos) return "";
    const size_t end = readme.find("\n## ", begin + 1);
    const std::string section = readme.substr(begin, end - begin);
    std::string script, block;
    size_t at = 0;
    while (at < section.size()) {
        size_t next = section.find('\n', at);
        if (next == std::string::npos) next = section.size();
        const std::string line = section.substr(at, next - at);
        if (line.compare(0, 4, "    ") == 0) {
            block += line.substr(4) + "\n";
        } else {
            if (block.find("srec_cat ") != std::string::npos && block.find("kestrum-mkimage") == std::string::npos) {
                script += block;
            }
            block.clear();
        }
        at = next + 1;
    }
    return script;
}

TEST(MkImage, ReadmeSrecCatRecipesMakeBurnableImages) {
    const std::string script = readme_recipes();
    ASSERT_NE(script.find("-o fw.hex"), std::string::npos) << script;
    ASSERT_NE(script.find("-o fw.ihex"), std::string::npos) << script;
    ASSERT_NE(script.find("-o banks.hex"), std::string::npos) << script;

    temp_dir dir;
    const bytes app = pseudo_random(5000, 7);
    write_binary(dir, "app.bin", app);
    run_options options;
    options.cwd = dir.path;
    options.env = {{"PATH", "/usr/bin:/bin"}};
    run_result made = run_program("/bin/bash", {"-euc", script}, options);
    ASSERT_EQ(made.exit_status, 0) << made.err << "\n" << script;

    EXPECT_EQ(extract_fw(dir.file("fw.hex")), "[FW]: QP52 1.21.1  [C011510600000006]\n");
    EXPECT_EQ(extract_fw(dir.file("fw.ihex")), "[FW]: QP52 1.21.1  [C011510600000006]\n");
    EXPECT_EQ(extract_fw(dir.file("banks.hex")), "[FW]: QN63 2.3.4  [D020340000000000]\n");
    // The same flash as kestrum-mkimage makes of the binary, as the README says.
    make(dir, {"--identity", QP52, "-o", "made.hex", "app.bin"});
    write_file_bytes(dir.file("banks.txt"), "firmware file=app.bin identity=D020340000000000 size=0x10000\n");
    make(dir, {"--banks", "banks.txt", "-o", "made-banks.hex"});
    const std::string single = srec_flash(dir.file("made.hex"), false);
    EXPECT_EQ(srec_flash(dir.file("fw.hex"), false), single);
    EXPECT_EQ(srec_flash(dir.file("fw.ihex"), true), single);
    const std::string banks = srec_flash(dir.file("made-banks.hex"), false);
    EXPECT_EQ(srec_flash(dir.file("banks.hex"), false), banks);

    {
        chip c(QP52);
        ASSERT_TRUE(c.sim->ok) << c.sim->error;
        for (const auto& [bank, name] : {std::pair{"1", "fw.hex"}, std::pair{"2", "fw.ihex"}}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(c.run({"BURN", bank, dir.file(name)}).run.exit_status, 0);
            EXPECT_EQ(c.run({"VERIFY", bank, dir.file(name)}).run.exit_status, 0);
        }
        EXPECT_EQ(c.bank("bank1"), single);
        EXPECT_EQ(c.bank("bank2"), single);
    }
    chip c(QN63);
    ASSERT_TRUE(c.sim->ok) << c.sim->error;
    EXPECT_EQ(c.run({"BURN", "1", dir.file("banks.hex")}).run.exit_status, 0);
    EXPECT_EQ(c.run({"VERIFY", "1", dir.file("banks.hex")}).run.exit_status, 0);
    EXPECT_EQ(c.bank("bank1"), banks);
}

struct refusal {
    std::vector<std::string> args;
    std::string message;  // after "kestrum-mkimage: "
    bool usage = true;    // followed by the line that points to --help
};

// Runs each case in a folder with the inputs below; out.hex, out.ihex and
// out.upt hold "old" before each and must still hold it after.
void expect_refusals(const std::vector<refusal>& cases, const std::vector<std::pair<std::string, std::string>>& files) {
    temp_dir dir;
    write_binary(dir, "app.bin", pseudo_random(5000, 8));
    write_binary(dir, "b.bin", pseudo_random(10, 9));
    write_file_bytes(dir.file("empty.bin"), "");
    write_file_bytes(dir.file("leaves.txt"), "00020001 0A0B0C\n");
    for (const auto& [name, text] : files) write_file_bytes(dir.file(name), text);
    for (const refusal& k : cases) {
        std::string shown;
        for (const std::string& a : k.args) shown += a + " ";
        SCOPED_TRACE(shown);
        for (const char* name : {"out.hex", "out.ihex", "out.upt"}) write_file_bytes(dir.file(name), "old");
        run_result r = mkimage(k.args, dir.path);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kestrum-mkimage: " + k.message + "\n" +
                             (k.usage ? "Try 'kestrum-mkimage --help'.\n" : ""));
        for (const char* name : {"out.hex", "out.ihex", "out.upt"}) EXPECT_EQ(read_file_bytes(dir.file(name)), "old");
    }
    // No temporary file is left behind.
    DIR* d = opendir(dir.path.c_str());
    ASSERT_NE(d, nullptr);
    size_t entries = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') ++entries;
    }
    closedir(d);
    EXPECT_EQ(entries, 7 + files.size());
}

TEST(MkImage, WrongCommandLinesSayWhatIsWrong) {
    const std::vector<std::string> qp52 = {"--family", "QP52", "--fw-version", "1.21.1"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::string no_identity =
        "no chip identity: give --family NAME with --fw-version MAJOR.MINOR.BUILD, or --identity HEX16";
    expect_refusals(
        {
            {{}, "nothing to make: give a BINARY, --banks DESCRIPTION or --leaves LIST"},
            {with(qp52, {"app.bin"}), "no output file: give -o FILE"},
            {{"--famly", "QP52"}, "unknown option '--famly'"},
            {{"-x"}, "unknown option '-x'"},
            {{"app.bin", "-o"}, "option '-o' needs a value"},
            {{"--family=", "app.bin"}, "option '--family' needs a value"},
            {with(qp52, {"--family", "QN63", "-o", "out.hex", "app.bin"}), "option '--family' given twice"},
            {with(qp52, {"-o", "out.hex", "--output", "out.ihex", "app.bin"}), "option '--output' given twice"},
            {with(qp52, {"-o", "out.hex", "app.bin", "b.bin"}), "more than one binary file: 'app.bin' and 'b.bin'"},
            {with(qp52, {"-o", "out.hex", "--banks", "banks.txt", "app.bin"}),
             "give one of a BINARY, --banks DESCRIPTION and --leaves LIST"},
            {{"-o", "out.hex", "app.bin"}, no_identity},
            {{"--family", "QP52", "-o", "out.hex", "app.bin"},
             "no firmware version: give --fw-version MAJOR.MINOR.BUILD with the family"},
            {{"--fw-version", "1.2.3", "-o", "out.hex", "app.bin"}, "no chip family: give --family NAME with the version"},
            {{"--family", "QX99", "--fw-version", "1.2.3", "-o", "out.hex", "app.bin"},
             "unknown chip family 'QX99' (BRESKA, QN41, QP52, QN63, QP7400, QP7500, QN8600)"},
            {{"--family", "QP52", "--fw-version", "1.2", "-o", "out.hex", "app.bin"},
             "--fw-version '1.2' is not MAJOR.MINOR.BUILD with numbers from 0 to 255"},
            {{"--family", "QP52", "--fw-version", "1.256.0", "-o", "out.hex", "app.bin"},
             "--fw-version '1.256.0' is not MAJOR.MINOR.BUILD with numbers from 0 to 255"},
            {{"--family", "QP52", "--fw-version", "1.2.3.4", "-o", "out.hex", "app.bin"},
             "--fw-version '1.2.3.4' is not MAJOR.MINOR.BUILD with numbers from 0 to 255"},
            {{"--family", "QN41", "--fw-version", "1.35.0", "-o", "out.hex", "app.bin"},
             "QN41 identities name a side: give --side tx or --side rx"},
            {{"--family", "QN41", "--fw-version", "1.35.0", "--side", "left", "-o", "out.hex", "app.bin"},
             "--side 'left' is neither tx nor rx"},
            {with(qp52, {"--side", "tx", "-o", "out.hex", "app.bin"}), "QP52 identities name no side: leave --side tx out"},
            {{"--identity", "C0115106", "-o", "out.hex", "app.bin"},
             "--identity 'C0115106' is not 16 hexadecimal digits (the 8 bytes of the identity leaf 00010300)"},
            {{"--identity", "C01151060000000G", "-o", "out.hex", "app.bin"},
             "--identity 'C01151060000000G' is not 16 hexadecimal digits (the 8 bytes of the identity leaf 00010300)"},
            {with(qp52, {"--identity", "C011510600000006", "-o", "out.hex", "app.bin"}),
             "give the chip as --identity HEX16 or as --family NAME with --fw-version MAJOR.MINOR.BUILD, not both"},
            {with(qp52, {"-o", "out.bin", "app.bin"}),
             "output 'out.bin': kestrum tells the word order by the extension; name it IMAGE.hex or IMAGE.ihex"},
            {with(qp52, {"-o", "out.upt", "app.bin"}),
             "a firmware image cannot be a .upt file: kestrum reads a .upt file as a UPT file of leaves; name it "
             "IMAGE.hex or IMAGE.ihex"},
            {with(qp52, {"--leaves", "leaves.txt", "-o", "out.hex"}),
             "output 'out.hex': kestrum tells a UPT file by its extension; name it FILE.upt"},
            {with(qp52, {"--offset", "0x13", "-o", "out.hex", "app.bin"}),
             "--offset 0x13 is not a multiple of 4 from 20 on (the header takes bytes 0 to 19)"},
            {with(qp52, {"--offset", "16", "-o", "out.hex", "app.bin"}),
             "--offset 16 is not a multiple of 4 from 20 on (the header takes bytes 0 to 19)"},
            {with(qp52, {"--offset", "0x4000000", "-o", "out.hex", "app.bin"}),
             "the image would end at 0x04001388, past 64 MiB (0x04000000), the most an image addresses", false},
            {with(qp52, {"--banks", "banks.txt", "-o", "out.hex"}),
             "--banks takes the identities from the description; leave --family, --fw-version, --side and "
             "--identity out"},
            {with(qp52, {"--setup", "1", "-o", "out.hex", "app.bin"}),
             "--setup, --board, --device and --file-version describe the board of a UPT file; they go with --leaves"},
            {with(qp52, {"--leaves", "leaves.txt", "--offset", "20", "-o", "out.upt"}),
             "--offset places a BINARY; it does not go with --banks or --leaves"},
            {with(qp52, {"--leaves", "leaves.txt", "--setup", "1024", "-o", "out.upt"}),
             "--setup '1024' is not a number from 0 to 1023"},
            {with(qp52, {"--leaves", "leaves.txt", "--device", "x", "-o", "out.upt"}),
             "--device 'x' is not a number from 0 to 15"},
            {{"--leaves", "leaves.txt", "--family", "QN41", "--fw-version", "1.2.3", "--side", "rx", "--board", "1",
              "-o", "out.upt"},
             "a UPT file for chips older than QP52 has the short header, which holds no board description; leave "
             "--setup, --board, --device and --file-version out"},
            // Inputs that cannot be read: one line, no pointer to --help.
            {with(qp52, {"-o", "out.hex", "missing.bin"}), "cannot read 'missing.bin': No such file or directory",
             false},
            {with(qp52, {"-o", "out.hex", "empty.bin"}), "binary 'empty.bin' is empty", false},
            {with(qp52, {"-o", "no/such/folder/out.hex", "app.bin"}),
             "cannot create 'no/such/folder/out.hex': No such file or directory", false},
            {with(qp52, {"--leaves", "missing.txt", "-o", "out.upt"}),
             "cannot read 'missing.txt': No such file or directory", false},
        },
        {});
}

TEST(MkImage, WrongDescriptionsAndLeafListsNameTheirLine) {
    const std::string big_leaf = "00020001 " + std::string(2 * 4069, 'A') + "\n";
    std::string full_list;
    for (int i = 0; i < 17; ++i) full_list += "00020001 " + std::string(2 * 4068, '5') + "\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"kind.txt", "# banks\nflash file=app.bin\n"},
        {"key.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 sise=4\n"},
        {"board_key.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 setup=1\n"},
        {"pair.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 x\n"},
        {"twice.txt", "firmware file=app.bin file=b.bin family=QN63 fw-version=2.3.4\n"},
        {"no_file.txt", "firmware family=QN63 fw-version=2.3.4\n"},
        {"no_leaves.txt", "upt family=QN63 fw-version=2.3.4\n"},
        {"no_version.txt", "firmware file=app.bin family=QN63\n"},
        {"no_side.txt", "firmware file=app.bin family=QN41 fw-version=1.2.3\n"},
        {"number.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 start=4k\n"},
        {"offset.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 offset=18\n"},
        {"in_table.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 start=0x10\n"},
        {"unaligned.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 start=0x1002\n"},
        {"overlap.txt",
         "firmware file=app.bin family=QN63 fw-version=2.3.4 start=0x1000 size=0x2000\n"
         "\n"
         "firmware file=b.bin family=QN63 fw-version=2.3.4 start=0x2000\n"},
        {"small.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 size=0x1000\n"},
        {"past.txt", "firmware file=app.bin family=QN63 fw-version=2.3.4 start=0x3FFF000\n"},
        {"setup.txt", "upt leaves=leaves.txt family=QN63 fw-version=2.3.4 setup=1024\n"},
        {"missing.txt", "firmware file=gone.bin family=QN63 fw-version=2.3.4\n"},
        {"empty.txt", "# nothing\n\n"},
        {"bad_leaves.txt", "upt leaves=bad_list.txt family=QN63 fw-version=2.3.4\n"},
        {"bad_list.txt", "00020001 0A\n0002001 0A\n"},
        {"short_list.txt", "00020001\n"},
        {"odd_list.txt", "00020001 ABC\n"},
        {"big_list.txt", big_leaf},
        {"full_list.txt", full_list},
    };
    auto banks = [](const std::string& file) {
        return std::vector<std::string>{"--banks", file, "-o", "out.hex"};
    };
    auto leaves = [](const std::string& file) {
        return std::vector<std::string>{"--leaves", file, "--family", "QP52", "--fw-version", "1.21.1", "-o", "out.upt"};
    };
    expect_refusals(
        {
            {banks("kind.txt"), "kind.txt, line 2: a bank line begins with its kind, firmware or upt, not 'flash'", false},
            {banks("key.txt"), "key.txt, line 1: a firmware bank has no key 'sise'", false},
            {banks("board_key.txt"), "board_key.txt, line 1: a firmware bank has no key 'setup'", false},
            {banks("pair.txt"), "pair.txt, line 1: 'x' is not key=value", false},
            {banks("twice.txt"), "twice.txt, line 1: key 'file' given twice", false},
            {banks("no_file.txt"), "no_file.txt, line 1: a firmware bank needs file=BINARY", false},
            {banks("no_leaves.txt"), "no_leaves.txt, line 1: a upt bank needs leaves=LIST", false},
            {banks("no_version.txt"),
             "no_version.txt, line 1: no firmware version: give fw-version=MAJOR.MINOR.BUILD with the family", false},
            {banks("no_side.txt"), "no_side.txt, line 1: QN41 identities name a side: give side=tx or side=rx", false},
            {banks("number.txt"), "number.txt, line 1: start=4k is not a number (0x... for hexadecimal) below 2^32",
             false},
            {banks("offset.txt"),
             "offset.txt, line 1: offset=18 is not a multiple of 4 from 20 on (the header takes bytes 0 to 19)", false},
            {banks("in_table.txt"),
             "in_table.txt, line 1: start=0x00000010 lies inside the bank table, which ends at 0x00000028", false},
            {banks("unaligned.txt"), "unaligned.txt, line 1: start=0x00001002 is not a multiple of 4", false},
            {banks("overlap.txt"),
             "overlap.txt, line 3: start=0x00002000 lies inside the bank of line 1, which ends at 0x00003000", false},
            {banks("small.txt"), "small.txt, line 1: size=0x00001000 is smaller than the bank's content, 5020 bytes",
             false},
            {banks("past.txt"),
             "past.txt, line 1: the bank would end at 0x04001000, past 64 MiB (0x04000000), the most an image "
             "addresses",
             false},
            {banks("setup.txt"), "setup.txt, line 1: setup=1024 is not a number from 0 to 1023", false},
            {banks("missing.txt"), "missing.txt, line 1: cannot read 'gone.bin': No such file or directory", false},
            {banks("empty.txt"), "empty.txt: the description lists no bank", false},
            {banks("bad_leaves.txt"),
             "bad_leaves.txt, line 1: bad_list.txt, line 2: '0002001' is not a leaf address of 8 hexadecimal digits",
             false},
            {leaves("short_list.txt"),
             "short_list.txt, line 1: a leaf is '<leaf-address> <hex-data>', e.g. '00020001 0A0B0C'", false},
            {leaves("odd_list.txt"), "odd_list.txt, line 1: 'ABC' is not hexadecimal data, two digits a byte", false},
            {leaves("big_list.txt"), "big_list.txt, line 1: the value has 4069 bytes; a leaf holds at most 4068",
             false},
            {leaves("full_list.txt"),
             "full_list.txt, line 17: the leaf ends past 64 KiB, where a UPT file ends (its records count in 16-bit "
             "addresses)",
             false},
        },
        files);
}

TEST(MkImage, HelpAndVersion) {
    run_result help = mkimage({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.substr(0, 22), "usage: kestrum-mkimage");
    EXPECT_NE(help.out.find("--fw-version"), std::string::npos);
    run_result version = mkimage({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out.substr(0, 16), "kestrum-mkimage ");
}

}  // namespace
