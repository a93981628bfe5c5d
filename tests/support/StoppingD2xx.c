/* A library file whose loading stops the process that loads it, so that a test can end that
   process, as a kill would, while the loader is still at work. */
#include <signal.h>

__attribute__((constructor)) static void stopWhileLoading(void) {
    raise(SIGSTOP);
}

int FT_Close(void* handle) {
    (void)handle;
    return 0;
}
