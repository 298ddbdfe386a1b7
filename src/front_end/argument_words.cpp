/*
 * Separates options from positional words in one walk over a command's arguments. Options go
 * straight into the request, so those read before a failing one stay there.
 */
#include "front_end/argument_words.h"

#include "front_end/backslash_warning.h"
#include "front_end/option_parser.h"

namespace {

// Whether a word after the keyword is read as an option.
bool is_option_word(const char* word, slash_words slash) {
    // The name is looked up only when paths are allowed; even then, a word that names an option is
    // taken as the option.
    return word[0] == '/' && (slash == SLASH_IS_OPTION || is_option_name(word));
}

}  // namespace

int read_options_and_count(size_t n, const char* const* args, parsed_request& request, slash_words slash,
                           size_t& positional) {
    positional = 0;
    for (size_t i = 0; i < n; ++i) {
        if (is_option_word(args[i], slash)) {
            // The index is also passed as the place for the new position, so a value word consumed
            // by an option is not counted as positional.
            if (parse_option(args, i, n, request, i) != 0) {
                return 2;
            }
            continue;
        }
        warn_if_backslash_flag(args[i]);
        ++positional;
    }
    return 0;
}
