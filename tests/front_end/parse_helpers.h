// In-process helpers for the front-end tests: parse a command line given as
// words, with what the parse prints.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/command_rows.h"
#include "front_end/command_line.h"
#include "front_end/parsed_request.h"
#include "support/stdout_capture.h"

// A parsed command line with the words its texts refer to.
struct parse_outcome {
    std::vector<std::string> words;  // words[0] is the program name
    std::vector<const char*> argv;
    std::unique_ptr<parsed_request> request = std::make_unique<parsed_request>();
    int status = -1;
    std::string out;
};

// Parses "kestrum <words...>".
inline std::unique_ptr<parse_outcome> parse_words(const std::vector<std::string>& words) {
    auto outcome = std::make_unique<parse_outcome>();
    outcome->words.push_back("kestrum");
    outcome->words.insert(outcome->words.end(), words.begin(), words.end());
    for (const std::string& w : outcome->words) outcome->argv.push_back(w.c_str());
    outcome->argv.push_back(nullptr);
    parse_outcome& o = *outcome;
    o.out = capture_stdout([&] {
        o.status = parse_command_line(COMMAND_ROWS, static_cast<int>(o.words.size()), o.argv.data(), *o.request);
    });
    return outcome;
}

// Splits a command line at blanks (no quoting; tests that need a word with
// blanks build the word list themselves).
inline std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (char c : line) {
        if (c == ' ') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

constexpr const char* EVEN_MESSAGE = "Data string must contain even number of symbols\n";
