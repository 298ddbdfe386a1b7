#pragma once

// Warns about a word written with a backslash where an option's "/" was meant;
// the word itself is not read as an option. Does nothing for other words.
void warn_if_backslash_flag(const char* word);
