/* N boards from one C program: one session and one thread per port, each
 * burning the same image into bank 1 at the same time. The C column of
 * parallel_bench.
 *   parallel_burn_client IMAGE BAUD PORT...
 * Exits with 0 when every burn succeeded, else 1 after a line per failure on
 * standard error. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "kestrum/kestrum.h"

enum { MOST_BOARDS = 64 };

struct board {
    const char* port;
    const char* image;
    uint32_t baud;
    int status;
    char failure[256];
};

static void* burn_board(void* argument) {
    struct board* board = argument;
    kestrum_options options = {.bitrate = board->baud};
    kestrum_session* session = NULL;
    board->status = kestrum_open(board->port, &options, &session);
    if (board->status != KESTRUM_OK) {
        snprintf(board->failure, sizeof board->failure, "open: %s", kestrum_error_name(board->status));
        return NULL;
    }
    board->status = kestrum_burn(session, NULL, 1, board->image, NULL);
    if (board->status != KESTRUM_OK) {
        snprintf(board->failure, sizeof board->failure, "burn: %s: %s", kestrum_error_name(board->status),
                 kestrum_last_message(session));
    }
    (void)kestrum_close(session);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 4 || argc - 3 > MOST_BOARDS) {
        fprintf(stderr, "usage: parallel_burn_client IMAGE BAUD PORT... (1 to %d ports)\n", MOST_BOARDS);
        return 2;
    }
    static struct board boards[MOST_BOARDS];
    static pthread_t threads[MOST_BOARDS];
    const int count = argc - 3;
    for (int i = 0; i < count; ++i) {
        boards[i].port = argv[3 + i];
        boards[i].image = argv[1];
        boards[i].baud = (uint32_t)strtoul(argv[2], NULL, 10);
        if (pthread_create(&threads[i], NULL, burn_board, &boards[i]) != 0) {
            fprintf(stderr, "%s: no thread\n", boards[i].port);
            return 1;
        }
    }
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        (void)pthread_join(threads[i], NULL);
        if (boards[i].status != KESTRUM_OK) {
            fprintf(stderr, "%s: %s\n", boards[i].port, boards[i].failure);
            failed = 1;
        }
    }
    return failed;
}
