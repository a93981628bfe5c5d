// A FUSE file system of one file, /file, whose getattr does not answer while a flag file
// exists: a stalled network or FUSE mount, on demand. Attributes and names are not cached,
// so every stat of the file (or of a link to it) reaches getattr.
// Usage: velmora-stalling-fs MOUNTPOINT FLAG READY_FD. Once mounted it writes one byte to
// READY_FD; it ends when the file system is unmounted.

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fuse.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* flagPath;

static int stallingGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    const struct timespec pause = {0, 10000000L};  // 10 ms
    while (access(flagPath, F_OK) == 0) nanosleep(&pause, NULL);
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, "/file") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        return 0;
    }
    return -ENOENT;
}

static int stallingOpen(const char* path, struct fuse_file_info* fi) {
    (void)fi;
    return strcmp(path, "/file") == 0 ? 0 : -ENOENT;
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    flagPath = argv[2];
    const int ready = atoi(argv[3]);
    static const struct fuse_operations operations = {.getattr = stallingGetattr,
                                                      .open = stallingOpen};
    struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
    if (fuse_opt_add_arg(&args, argv[0]) != 0 ||
        fuse_opt_add_arg(&args, "-oattr_timeout=0,entry_timeout=0,negative_timeout=0") != 0)
        return 1;
    struct fuse* fs = fuse_new(&args, &operations, sizeof operations, NULL);
    if (fs == NULL) return 1;
    if (fuse_mount(fs, argv[1]) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    const char marker = 'y';
    if (write(ready, &marker, 1) != 1) return 1;
    close(ready);
    const int status = fuse_loop(fs);
    fuse_unmount(fs);
    fuse_destroy(fs);
    fuse_opt_free_args(&args);
    return status == 0 ? 0 : 1;
}
