/* A stand-in for an on-access virus scanner, for programs run under Wine:
 * preloaded (LD_PRELOAD), it makes close() of a regular file that was open
 * for writing beneath SCANNER_FOLDER sleep SCANNER_DELAY_MS milliseconds
 * (default 1) before closing it, as a scanner that scans a written file
 * when its handle is closed holds up CloseHandle. It spends no CPU, as
 * real scanners do. The Wine server, which keeps its own copy of every
 * file, is left alone, so only the closing thread waits. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int (*close_function)(int);

/* True when this process is the Wine server; asked once. */
static int in_wine_server(void)
{
    static int answer = -1;
    if (answer >= 0)
        return answer;
    char name[64] = "";
    answer = 0;
    FILE *comm = fopen("/proc/self/comm", "r");
    if (comm == NULL)
        return 0;
    if (fgets(name, sizeof name, comm) == NULL)
        name[0] = '\0';
    fclose(comm);
    answer = strncmp(name, "wineserver", 10) == 0;
    return answer;
}

/* True when fd is a regular file open for writing beneath folder. */
static int is_scanned(int fd, const char *folder)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return 0;
    target[length] = '\0';
    const size_t folder_length = strlen(folder);
    return strncmp(target, folder, folder_length) == 0 &&
           (target[folder_length] == '/' || target[folder_length] == '\0');
}

static void sleep_ms(long milliseconds)
{
    if (milliseconds <= 0)
        return;
    struct timespec delay = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0)
        ;
}

int close(int fd)
{
    static close_function real_close;
    if (real_close == NULL)
        real_close = (close_function)dlsym(RTLD_NEXT, "close");
    const char *folder = getenv("SCANNER_FOLDER");
    if (folder != NULL && folder[0] != '\0' && !in_wine_server() && is_scanned(fd, folder)) {
        const char *delay = getenv("SCANNER_DELAY_MS");
        sleep_ms(delay != NULL ? atol(delay) : 1);
    }
    return real_close(fd);
}
