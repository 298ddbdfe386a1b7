/* The C client of the library's tests (c_client.c). */
#ifndef KESTRUM_TESTS_LIB_C_CLIENT_H
#define KESTRUM_TESTS_LIB_C_CLIENT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the port, reads the identity line into text, reads a leaf the chip
 * does not have (expecting ZEQ error 0x10062) and closes: KESTRUM_OK or the
 * first error. */
int c_client_identity(const char* port_word, char* text, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
