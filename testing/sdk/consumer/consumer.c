/* A program of the suite's user, built against the installed SDK only: it takes the
 * AccessLock, starts a thread under it that adds two decimal reals, waits for the thread and
 * prints the sum ("sum 42.25"). */
#include "decimath/real_convert.h"
#include "taskgate/taskgate.h"

#include <stdio.h>
#include <string.h>

static char sum_text[64];

static uint32_t add_quarter(uint64_t arg) {
    real a, b;
    int_to_real(&a, (int)arg);
    if (string_to_real(&b, "0.25") != 4)
        return 2;
    real_add(&a, &b);
    snprintf(sum_text, sizeof sum_text, "%s", real_to_string1(&a));
    return 0;
}

int main(void) {
    TaskgateId id = NULL;
    ImpWaitForAccess();
    if (MStartThread(add_quarter, 0, 42, &id) != 0) {
        fprintf(stderr, "MStartThread failed\n");
        return 1;
    }
    int ended = TaskgateWaitIfNotCurrent(id, 10);
    TaskgateIdFree(&id);
    ImpSignalAccess();
    if (!ended) {
        fprintf(stderr, "the thread did not end\n");
        return 1;
    }
    printf("sum %s\n", sum_text);
    return 0;
}
