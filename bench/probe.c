/* probe: measures a picture program from outside, on an X display.
 *
 *   probe [options] -- PROGRAM [ARG...]
 *
 * Starts PROGRAM with posix_spawn and watches the screen through the DAMAGE extension on the root
 * window: after every damage it reads the pixels back with XGetImage and compares them with the
 * expected frame. Nothing the program prints is used. The program's window is expected centred on
 * the screen; both roundings of an odd difference are accepted.
 *
 *   -f FILE.ppm      the frame to wait for (binary PPM)
 *   -w WxH           the window's size, which places it (default: the frame's size)
 *   -o X,Y           where FILE.ppm lies inside the window (default 0,0)
 *   -a FILE.ppm      the About window's frame; with -n, ABOUT/CLOSE round trips are made
 *   -W WxH           the About window's size (default: its frame's size)
 *   -n COUNT         ABOUT/CLOSE round trips after the first frame
 *   -c COUNT         clicks on PLAY, each timed to the stand-in's start_ns in $KESTAL_STANDIN_DIR
 *   -d STANDIN       after each PLAY click, also start STANDIN directly and time it the same way
 *   -i SECONDS       CPU time the program uses while it sits idle after its first frame
 *   -I SECONDS       the same after one click on PLAY, while the game it started runs (the stand-in
 *                    stays while KESTAL_STANDIN_STAY is set)
 *   -t SECONDS       how long to wait for any one frame (default 30)
 *   -s MS            pause between moving the pointer and each ABOUT/CLOSE click (default 40)
 *   -l FILE          writes the files the program has mapped after its first frame (shared objects)
 *   -g FILE.ppm      the main window's frame after a click on the toggle; with -T, toggle clicks
 *   -T COUNT         clicks on the toggle at -k, each timed to the other frame on the screen
 *   -k X,Y           where in the main window the toggle is clicked (default 82,410: FBLEND)
 *   -x DPI           sets Xft.dpi in the root window's resource database before the start, and
 *                    takes the resource database away again at the end
 *   -L FILE          with -n: writes the files the program has mapped after the round trips
 *   -X DISPLAY       the program's display (its DISPLAY), when it is not the probe's: the probe
 *                    watches its own display, the one DISPLAY reaches through bench/slowlink.c
 *   -P CONTROL       the control socket of that slowlink: what the program's connections carried
 *                    and the round trips they waited for are printed for each part of the run
 *                    (see below). Before each click the pointer is moved to its place and the
 *                    link is let settle, so that each part holds the click's traffic alone
 *   -b               after the first frame (and -c's clicks), one click on PLAY that is to bring up
 *                    the message box: with -P, its figures once the box is up and all has settled
 *   -Z               after the first frame, sends the program SIGUSR1, which it doesn't handle, and
 *                    waits for it to end (under valgrind, callgrind then writes its counts); with
 *                    -P, fails unless the program had been sent nothing since it last sent, so
 *                    that it is stopped where it blocked after its frame
 *
 * Prints key=value lines on stdout:
 *   frame_ns         posix_spawn to the expected frame on the screen (as its last damage was read)
 *   hwm_kib          VmHWM right after the first frame; mapped_so, how many shared objects it maps then
 *   frame_cpu_ms     on-CPU time of its threads up to the first frame (/proc/PID/task/TID/schedstat)
 *   toggle_ns        with -T, one per click: the click to the whole toggled frame on the screen
 *   idle_run_ms      with -i: on-CPU time of its threads meanwhile (/proc/PID/task/TID/schedstat);
 *   idle_tick_ms     and utime+stime from /proc/PID/stat, in whole clock ticks
 *   game_idle_run_ms, game_idle_tick_ms  the same with -I
 *   click_ns         with -c, one per click: the click to the stand-in's start_ns;
 *   direct_ns        with -d, one per click: posix_spawn of the stand-in to its start_ns
 *   trips_hwm_kib    with -n: VmHWM after the round trips; trips_first_kib, its growth during the
 *                    first (what showing each window once costs); trips_growth_kib, its growth from
 *                    after the first to after the last;
 *                    trip_retries, clicks that had to be made again; trip_cpu_ms, one per round
 *                    trip: the program's on-CPU time during it. If they could not be finished:
 *                    trips_done, trips_failed_growth_kib and trips_failed_how instead;
 *                    about_ns and close_ns, one per round trip: the click on ABOUT to the whole
 *                    About window on the screen, and on CLOSE to the whole main window;
 *                    trips_mapped_so, how many shared objects it maps after the round trips
 *   with -P, for each part of the run, PART_waits (round trips waited for), PART_up_bytes and
 *   PART_down_bytes (what the link carried to the server and back), PART_image_bytes (of that,
 *   PutImage requests), as slowlink counts them between two marks; the parts are
 *     frame          posix_spawn to the first frame on the screen
 *     about, close   one per round trip: the click to the whole new window on the screen
 *     play           one per -c click: the click until the game has started and all has settled
 *     box            with -b: the click until the box is up and all has settled
 *   stop_status      with -Z: the program's wait status once it ended
 * The program is killed at the end, and probe returns only after its window has left the screen.
 * With PROBE_DEBUG set it also prints spawned_at_ns and shown_at_ns (CLOCK_MONOTONIC), VmHWM after
 * each round trip on stderr, and on failure lists the top-level windows and saves a screenshot in
 * /tmp/probe-fail.png.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> /* xEvent, for the damage events' time */
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* An expected picture: 0x00RRGGBB pixels. */
typedef struct {
    int width, height;
    uint32_t* pixels;
} Picture;

/* Where a window's picture is awaited: its size, the picture and its offset inside the window;
 * and which of its rows is read first, counted from the last (0: the last row). */
typedef struct {
    int width, height;
    int ox, oy;
    Picture picture;
    int keyFromBottom;
} Target;

/* A picture's key row, counted from the last: its last row that is not all of one colour. A
 * window that shows its background first (one colour) and is then drawn from the top shows that
 * row only once all of the picture is there; its last row, in the background, it shows at once. */
static int mixedRowFromBottom(const Picture* picture) {
    for (int y = picture->height - 1; y > 0; --y) {
        const uint32_t* row = picture->pixels + (size_t)y * (size_t)picture->width;
        for (int x = 1; x < picture->width; ++x)
            if (row[x] != row[0]) return picture->height - 1 - y;
    }
    return picture->height - 1;
}

static Display* display;
static Window root;
static int damageEvent;
static int screenWidth, screenHeight;
static Damage damage; /* on the root window: reports drawing into every window */
static pid_t child = -1;
static double frameTimeout = 30.0;
static useconds_t settleUs = 40000; /* -s: pause between moving the pointer and clicking, in trips */
static int childExited = 0; /* the program ended by itself */
static int tripsDone = -1;   /* round trips made so far, once they have begun */
static long tripsHwm = -1;   /* VmHWM after the last of them */
static long tripsHwm0 = -1;  /* VmHWM before the first */
static long tripsHwm1 = -1;  /* VmHWM after the first */

/* Prints the message and ends, killing the program under test. */
static void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("probe: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    if (getenv("PROBE_DEBUG")) /* what was on the screen when it went wrong */
        if (system("xwininfo -root -children | grep -E '[0-9]+x[0-9]+\\+' >&2; import -window root /tmp/probe-fail.png"))
            fputs("probe: no screenshot\n", stderr);
    if (tripsDone >= 0) { /* what the round trips showed before it went wrong */
        printf("trips_done=%d\ntrips_failed_growth_kib=%ld\ntrips_failed_how=%s\n", tripsDone, tripsHwm - tripsHwm0,
               childExited ? "the program exited" : "a window did not come");
        fflush(stdout);
    }
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    exit(1);
}

/* CLOCK_MONOTONIC in nanoseconds, the clock the stand-in records. */
static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Reads a binary PPM (P6, maxval 255). */
static Picture readPicture(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) fail("cannot open %s: %s", path, strerror(errno));
    Picture picture = {0, 0, NULL};
    int maxval = 0;
    if (fscanf(file, "P6 %d %d %d", &picture.width, &picture.height, &maxval) != 3 || maxval != 255 ||
        fgetc(file) == EOF)
        fail("%s is not a binary PPM", path);
    size_t count = (size_t)picture.width * (size_t)picture.height;
    unsigned char* rgb = malloc(count * 3);
    picture.pixels = malloc(count * sizeof *picture.pixels);
    if (!rgb || !picture.pixels || fread(rgb, 3, count, file) != count) fail("%s is cut short", path);
    for (size_t i = 0; i < count; ++i)
        picture.pixels[i] = ((uint32_t)rgb[3 * i] << 16) | ((uint32_t)rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
    free(rgb);
    fclose(file);
    return picture;
}

/* Parses "AxB" or "A,B". */
static void parsePair(const char* text, int* a, int* b) {
    if (sscanf(text, "%d%*[x,]%d", a, b) != 2) fail("'%s' is not a pair of numbers", text);
}

/* Whether the target's picture is on the screen now, at either rounding of the centred window,
 * from its row `from` down (0: all of it). Stores the window's top-left where it was found. */
static int rowsOnScreen(const Target* target, int from, int* left, int* top) {
    const int x0 = (screenWidth - target->width) / 2 + target->ox;
    const int y0 = (screenHeight - target->height) / 2 + target->oy;
    const int w = target->picture.width + 1, h = target->picture.height - from + 1;
    XImage* image = XGetImage(display, root, x0, y0 + from, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image) fail("XGetImage failed");
    int found = 0;
    for (int dy = 0; dy <= 1 && !found; ++dy)
        for (int dx = 0; dx <= 1 && !found; ++dx) {
            int same = 1;
            for (int y = from; y < target->picture.height && same; ++y) {
                const uint32_t* want = target->picture.pixels + (size_t)y * (size_t)target->picture.width;
                for (int x = 0; x < target->picture.width; ++x)
                    if ((XGetPixel(image, x + dx, y - from + dy) & 0xFFFFFFu) != want[x]) {
                        same = 0;
                        break;
                    }
            }
            if (same) {
                found = 1;
                *left = x0 - target->ox + dx;
                *top = y0 - target->oy + dy;
            }
        }
    XDestroyImage(image);
    return found;
}

/* Whether the target's whole picture is on the screen now (see rowsOnScreen). */
static int onScreen(const Target* target, int* left, int* top) { return rowsOnScreen(target, 0, left, top); }

/* Ends with a message if the program under test has ended. */
static void checkAlive(void) {
    int status;
    if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        childExited = 1;
        fail("the program ended (wait status %d) while a frame was awaited", status);
    }
}

/* When the probe last read a damage event, CLOCK_MONOTONIC: stamped as Xlib takes it off the
 * connection, also while it waits for a reply. */
static long long damageReadAt = 0;
static Bool (*damageToEvent)(Display*, XEvent*, xEvent*);

static Bool stampDamage(Display* d, XEvent* event, xEvent* wire) {
    damageReadAt = now();
    return damageToEvent(d, event, wire);
}

/* Waits until the target's picture is on the screen; returns the time it got there, or -1 after
 * `seconds`. The pixels are read back after each damage event, and at least every 20 ms: first
 * the target's key row, a small read, then all of it once that row is there.
 * NOTE: the time is when the damage event that came last before the matching read was read: the
 * report of the change that completed the picture. The time a read was asked for would come too
 * early when the server takes the read up only after more drawing (it serves a busy client
 * first); the time its pixels came back, too late by their transfer. The small read keeps a
 * damage event read while it waits close to the drawing. */
static long long waitUpTo(const Target* target, int* left, int* top, double seconds) {
    /* A damage report comes only while the damage is empty: emptied here, so that whatever is
     * drawn from now on is reported. */
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
    const long long from = now();
    const long long deadline = from + (long long)(seconds * 1e9);
    for (;;) {
        const long long asked = now();
        if (rowsOnScreen(target, target->picture.height - 1 - target->keyFromBottom, left, top) &&
            onScreen(target, left, top))
            return damageReadAt > from ? damageReadAt : asked;
        checkAlive();
        if (now() > deadline) return -1;
        /* Block until damage arrives or 20 ms pass. */
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        if (XPending(display) == 0) poll(&fd, 1, 20);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        XDamageSubtract(display, damage, None, None); /* re-arms the NonEmpty report */
    }
}

/* As waitUpTo, for the -t time; ends the probe if the frame doesn't come. */
static long long waitFor(const Target* target, int* left, int* top) {
    const long long seen = waitUpTo(target, left, top, frameTimeout);
    if (seen < 0) fail("timed out waiting for the %dx%d frame", target->width, target->height);
    return seen;
}

static long long click(int x, int y, useconds_t settle);

/* Clicks the button that replaces the window `from` by `to`, and waits for `to`; returns the
 * time from the first click to `to` on the screen. A click the program dropped, seen as `from`
 * still whole on the screen 2 s later, is made again; once `from` has gone the switch is under
 * way and is only waited for. */
static long long switchWindow(int x, int y, const Target* from, const Target* to, int* left, int* top,
                              int* retries) {
    long long clicked = 0;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 5) fail("the %dx%d window did not come after 5 clicks", to->width, to->height);
        *retries += attempt > 0;
        const long long at = click(x, y, settleUs);
        if (attempt == 0) clicked = at;
        const long long seen = waitUpTo(to, left, top, 2.0);
        if (seen >= 0) return seen - clicked;
        int l, t;
        if (!onScreen(from, &l, &t)) return waitFor(to, left, top) - clicked;
    }
}

/* A value of /proc/PID/status, in KiB. */
static long statusKiB(pid_t pid, const char* key) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* file = fopen(path, "r");
    if (!file) fail("cannot read %s", path);
    long value = -1;
    const size_t length = strlen(key);
    while (fgets(line, sizeof line, file))
        if (strncmp(line, key, length) == 0 && line[length] == ':') value = atol(line + length + 1);
    fclose(file);
    return value;
}

/* utime+stime of the process, in milliseconds (clock-tick resolution). */
static double tickMs(pid_t pid) {
    char path[64], text[4096];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* file = fopen(path, "r");
    if (!file) fail("cannot read %s", path);
    size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[n] = 0;
    const char* p = strrchr(text, ')'); /* the name may hold blanks */
    unsigned long utime = 0, stime = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        fail("cannot parse %s", path);
    return (double)(utime + stime) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

/* The on-CPU time of all the process's threads, in milliseconds (from schedstat, ns resolution). */
static double runMs(pid_t pid) {
    char path[96];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    if (!tasks) return -1;
    double total = 0;
    for (struct dirent* task; (task = readdir(tasks));) {
        if (task->d_name[0] == '.') continue;
        snprintf(path, sizeof path, "/proc/%d/task/%.20s/schedstat", (int)pid, task->d_name);
        FILE* file = fopen(path, "r");
        unsigned long long ns = 0;
        if (file && fscanf(file, "%llu", &ns) == 1) total += (double)ns / 1e6;
        if (file) fclose(file);
    }
    closedir(tasks);
    return total;
}

/* The shared objects the process has mapped, one path a line, written to `out` when it's set;
 * returns how many there are. */
static int mappedObjects(pid_t pid, const char* out) {
    char path[64], line[4608], seen[512][256];
    int count = 0;
    snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
    FILE* maps = fopen(path, "r");
    if (!maps) return -1;
    FILE* list = out ? fopen(out, "w") : NULL;
    while (fgets(line, sizeof line, maps)) {
        char* name = strchr(line, '/');
        if (!name) continue;
        name[strcspn(name, "\n")] = 0;
        if (!strstr(name, ".so") && !strstr(name, ".dll") && !strstr(name, ".exe")) continue;
        int known = 0;
        for (int i = 0; i < count && !known; ++i) known = strncmp(seen[i], name, 255) == 0;
        if (known || count == 512) continue;
        snprintf(seen[count++], sizeof seen[0], "%s", name);
        if (list) fprintf(list, "%s\n", name);
    }
    fclose(maps);
    if (list) fclose(list);
    return count;
}

/* Moves the pointer to the screen point and clicks the left button; returns the time taken
 * right before the click is flushed to the server. */
static long long click(int x, int y, useconds_t settle) {
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    usleep(settle); /* lets the program see the pointer arrive first, as with a person */
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    const long long at = now();
    XFlush(display);
    return at;
}

/* Waits for a new "<pid>.txt" record in the watched folder and returns its start_ns. */
static long long awaitRecord(int watch, const char* dir) {
    char buffer[4096] __attribute__((aligned(8)));
    const long long deadline = now() + 10000000000LL;
    for (;;) {
        struct pollfd fd = {watch, POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            const ssize_t n = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const struct inotify_event* event = (const struct inotify_event*)(buffer + at);
                at += (ssize_t)(sizeof *event + event->len);
                const size_t length = event->len ? strlen(event->name) : 0;
                if (length < 5 || strcmp(event->name + length - 4, ".txt") != 0) continue;
                char path[4096], line[512];
                snprintf(path, sizeof path, "%s/%s", dir, event->name);
                FILE* file = fopen(path, "r");
                long long start = -1;
                while (file && fgets(line, sizeof line, file))
                    if (strncmp(line, "start_ns=", 9) == 0) start = atoll(line + 9);
                if (file) fclose(file);
                unlink(path);
                if (start < 0) fail("no start_ns in %s", path);
                return start;
            }
        }
        if (now() > deadline) fail("no stand-in record appeared in %s", dir);
    }
}

/* The slowlink control connection (-P), or -1. */
static int linkControl = -1;

/* What slowlink had counted at a mark: waits, bytes up, bytes down, PutImage bytes; and how many
 * of the program's connections had been delivered something since they last sent. */
typedef struct {
    long long waits, up, down, image;
    int fresh;
} LinkTotals;

/* Sends one command line to slowlink and reads its one-line answer. */
static void linkAsk(const char* line, char* answer, size_t size) {
    const size_t length = strlen(line);
    if (write(linkControl, line, length) != (ssize_t)length) fail("cannot write to slowlink");
    size_t have = 0;
    while (have < size - 1) {
        const ssize_t n = read(linkControl, answer + have, 1);
        if (n <= 0) fail("slowlink did not answer");
        if (answer[have] == '\n') break;
        ++have;
    }
    answer[have] = 0;
}

/* slowlink's totals now; zeros without -P. */
static LinkTotals linkMark(const char* name) {
    LinkTotals totals = {0, 0, 0, 0, 0};
    if (linkControl < 0) return totals;
    char line[128], answer[512];
    snprintf(line, sizeof line, "mark %s\n", name);
    linkAsk(line, answer, sizeof answer);
    const char* fresh = strstr(answer, " fresh=");
    if (sscanf(answer, "waits=%lld up_bytes=%lld down_bytes=%lld image_bytes=%lld", &totals.waits, &totals.up,
               &totals.down, &totals.image) != 4 ||
        !fresh)
        fail("slowlink answered '%s'", answer);
    totals.fresh = atoi(fresh + 7);
    return totals;
}

/* Waits until nothing has moved over the link for a while (see bench/slowlink.c); at once
 * without -P. */
static void linkSettle(void) {
    if (linkControl < 0) return;
    char answer[64];
    linkAsk("settle\n", answer, sizeof answer);
    if (strcmp(answer, "settled") != 0) fail("the link did not settle: %s", answer);
}

/* Prints what the link carried between two marks as the part's figures; nothing without -P. */
static void linkPrint(const char* part, LinkTotals from, LinkTotals to) {
    if (linkControl < 0) return;
    printf("%s_waits=%lld\n%s_up_bytes=%lld\n%s_down_bytes=%lld\n%s_image_bytes=%lld\n", part, to.waits - from.waits,
           part, to.up - from.up, part, to.down - from.down, part, to.image - from.image);
    fflush(stdout);
}

/* With -P, moves the pointer to where the next click goes and lets the link settle: what the
 * pointer's arrival makes the program do (its cursor) is over before the part begins. */
static void linkPrepareClick(int x, int y) {
    if (linkControl < 0) return;
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    linkSettle();
}

/* Connects to slowlink's control socket. */
static void linkConnect(const char* path) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    linkControl = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (linkControl < 0 || connect(linkControl, (struct sockaddr*)&address, sizeof address) != 0)
        fail("cannot reach slowlink at %s: %s", path, strerror(errno));
}

/* The root window's children now; how many there are (at most `most`). */
static int topLevels(Window* out, int most) {
    Window rootReturn, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) fail("XQueryTree failed");
    int kept = 0;
    for (unsigned int i = 0; i < count && kept < most; ++i) out[kept++] = children[i];
    if (children) XFree(children);
    return kept;
}

/* Lets an X error pass: a window listed a moment ago may be gone when it is asked about. */
static int ignoreError(Display* d, XErrorEvent* error) {
    (void)d, (void)error;
    return 0;
}

/* Waits for a viewable child of the root window that is not among `known`; ends the probe if
 * none comes within the -t time. */
static void awaitNewWindow(const Window* known, int knownCount) {
    const long long deadline = now() + (long long)(frameTimeout * 1e9);
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreError);
    for (;;) {
        Window windows[1024];
        const int count = topLevels(windows, 1024);
        for (int i = 0; i < count; ++i) {
            int old = 0;
            for (int k = 0; k < knownCount && !old; ++k) old = windows[i] == known[k];
            XWindowAttributes attributes;
            if (!old && XGetWindowAttributes(display, windows[i], &attributes) && attributes.map_state == IsViewable) {
                XSetErrorHandler(previous);
                return;
            }
        }
        checkAlive();
        if (now() > deadline) fail("no new window came");
        usleep(5000);
    }
}

/* The environment with DISPLAY set to `name`. */
static char** withDisplay(const char* name) {
    size_t count = 0;
    while (environ[count]) ++count;
    char** out = calloc(count + 2, sizeof *out);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (strncmp(environ[i], "DISPLAY=", 8) != 0) out[kept++] = environ[i];
    out[kept] = malloc(strlen(name) + 9);
    sprintf(out[kept], "DISPLAY=%s", name);
    return out;
}

int main(int argc, char** argv) {
    Target frame = {0, 0, 0, 0, {0, 0, NULL}, 0}, about = {0, 0, 0, 0, {0, 0, NULL}, 0};
    Target toggled = {0, 0, 0, 0, {0, 0, NULL}, 0};
    int trips = 0, clicks = 0, toggles = 0, toggleX = 82, toggleY = 410;
    const char* dpi = NULL;
    double idle = 0, gameIdle = 0;
    const char* standin = NULL;
    const char* mapsOut = NULL;
    const char* tripsMapsOut = NULL;
    const char* programDisplay = NULL;
    const char* linkPath = NULL;
    int box = 0, stop = 0;
    int opt;
    while ((opt = getopt(argc, argv, "+f:w:o:a:W:n:c:d:i:I:t:l:s:g:T:k:x:L:X:P:bZ")) != -1) switch (opt) {
            case 'f': frame.picture = readPicture(optarg); break;
            case 'w': parsePair(optarg, &frame.width, &frame.height); break;
            case 'o': parsePair(optarg, &frame.ox, &frame.oy); break;
            case 'a': about.picture = readPicture(optarg); break;
            case 'W': parsePair(optarg, &about.width, &about.height); break;
            case 'n': trips = atoi(optarg); break;
            case 'c': clicks = atoi(optarg); break;
            case 'd': standin = optarg; break;
            case 'i': idle = atof(optarg); break;
            case 'I': gameIdle = atof(optarg); break;
            case 't': frameTimeout = atof(optarg); break;
            case 'l': mapsOut = optarg; break;
            case 's': settleUs = (useconds_t)(atof(optarg) * 1000); break;
            case 'g': toggled.picture = readPicture(optarg); break;
            case 'T': toggles = atoi(optarg); break;
            case 'k': parsePair(optarg, &toggleX, &toggleY); break;
            case 'x': dpi = optarg; break;
            case 'L': tripsMapsOut = optarg; break;
            case 'X': programDisplay = optarg; break;
            case 'P': linkPath = optarg; break;
            case 'b': box = 1; break;
            case 'Z': stop = 1; break;
            default: return 2;
        }
    if (optind >= argc || !frame.picture.pixels) {
        fputs("usage: probe -f FRAME.ppm [-w WxH] [-o X,Y] [-a ABOUT.ppm [-W WxH] -n N] [-c N [-d STANDIN]]"
              " [-i S] [-I S] [-g OFF.ppm -T N [-k X,Y]] [-x DPI] [-L FILE] [-X DISPLAY [-P CONTROL]] [-b] [-Z]"
              " -- PROGRAM [ARG...]\n",
              stderr);
        return 2;
    }
    if (!frame.width) frame.width = frame.picture.width, frame.height = frame.picture.height;
    if (about.picture.pixels && !about.width) about.width = about.picture.width, about.height = about.picture.height;
    if (trips && !about.picture.pixels) fail("-n needs -a");
    if (toggles && !toggled.picture.pixels) fail("-T needs -g");
    if (stop && (trips || clicks || toggles || idle > 0 || gameIdle > 0 || box)) fail("-Z ends the program after its first frame");
    if (linkPath && !programDisplay) fail("-P needs -X");
    toggled.width = frame.width, toggled.height = frame.height;
    frame.keyFromBottom = mixedRowFromBottom(&frame.picture);
    if (about.picture.pixels) about.keyFromBottom = mixedRowFromBottom(&about.picture);
    if (toggles) { /* a toggle's frames are told apart by the last row where they differ */
        if (toggled.picture.width != frame.picture.width || toggled.picture.height != frame.picture.height)
            fail("-g's frame is not the size of -f's");
        const int w = frame.picture.width;
        int differs = frame.picture.height - 1;
        while (differs > 0 && memcmp(frame.picture.pixels + (size_t)differs * (size_t)w,
                                     toggled.picture.pixels + (size_t)differs * (size_t)w, (size_t)w * 4) == 0)
            --differs;
        frame.keyFromBottom = toggled.keyFromBottom = frame.picture.height - 1 - differs;
    }
    display = XOpenDisplay(NULL);
    if (!display) fail("cannot open the display");
    root = DefaultRootWindow(display);
    screenWidth = DisplayWidth(display, DefaultScreen(display));
    screenHeight = DisplayHeight(display, DefaultScreen(display));
    int errorBase, major, minor;
    if (!XDamageQueryExtension(display, &damageEvent, &errorBase)) fail("no DAMAGE extension");
    if (!XTestQueryExtension(display, &errorBase, &errorBase, &major, &minor)) fail("no XTEST extension");
    damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    damageToEvent = XESetWireToEvent(display, damageEvent + XDamageNotify, stampDamage);
    if (dpi) {
        char resources[64];
        snprintf(resources, sizeof resources, "Xft.dpi:\t%s\n", dpi);
        XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        (const unsigned char*)resources, (int)strlen(resources));
    }
    XSync(display, False);
    if (linkPath) linkConnect(linkPath);
    char** programEnvironment = programDisplay ? withDisplay(programDisplay) : environ;

    /* The previous run's window must be gone, or its pixels would count for this one. */
    int left = 0, top = 0;
    for (int i = 0; onScreen(&frame, &left, &top); ++i) {
        if (i == 250) fail("the expected frame is already on the screen");
        usleep(20000);
    }

    int watch = -1;
    const char* dir = getenv("KESTAL_STANDIN_DIR");
    if (clicks || gameIdle > 0) {
        if (!dir) fail("-c and -I need KESTAL_STANDIN_DIR");
        watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, dir, IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
            fail("cannot watch %s", dir);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    /* The program's output goes to stderr: stdout carries only the figures. */
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    fflush(stdout);
    const LinkTotals before = linkMark("start");
    const long long started = now();
    const int error = posix_spawn(&child, argv[optind], &actions, &attributes, argv + optind, programEnvironment);
    if (error) {
        child = -1;
        fail("cannot start %s: %s", argv[optind], strerror(error));
    }
    const long long shown = waitFor(&frame, &left, &top);
    const LinkTotals framed = linkMark("frame");
    printf("frame_ns=%lld\nhwm_kib=%ld\n", shown - started, statusKiB(child, "VmHWM"));
    if (getenv("PROBE_DEBUG")) printf("spawned_at_ns=%lld\nshown_at_ns=%lld\n", started, shown);
    printf("frame_cpu_ms=%.3f\n", runMs(child));
    printf("mapped_so=%d\n", mappedObjects(child, mapsOut));
    fflush(stdout);
    linkPrint("frame", before, framed);

    if (stop) {
        /* NOTE: stopped where it waits: with a link slow enough, nothing the server said after the
         * frame has reached the program yet, and it has blocked with no more to do. */
        if (framed.fresh) fail("the program had been answered since it last sent: the link is too fast for -Z");
        int status = 0;
        kill(child, SIGUSR1);
        waitpid(child, &status, 0);
        child = -1;
        printf("stop_status=%d\n", status);
        fflush(stdout);
    }

    if (idle > 0) {
        const double ticks = tickMs(child), run = runMs(child);
        usleep((useconds_t)(idle * 1e6));
        checkAlive();
        printf("idle_tick_ms=%.1f\nidle_run_ms=%.3f\n", tickMs(child) - ticks, runMs(child) - run);
    }

    for (int i = 0; i < clicks; ++i) {
        usleep(30000);
        linkPrepareClick(left + 168 + 62, top + 392 + 18);
        const LinkTotals from = linkMark("play");
        const long long clicked = click(left + 168 + 62, top + 392 + 18, 20000);
        printf("click_ns=%lld\n", awaitRecord(watch, dir) - clicked);
        linkSettle();
        linkPrint("play", from, linkMark("played"));
        if (standin) {
            usleep(30000);
            char* args[] = {(char*)standin, "-base", "brenik", NULL};
            pid_t direct;
            const long long before = now();
            const int failed = posix_spawn(&direct, standin, &actions, &attributes, args, environ);
            if (failed) fail("cannot start %s: %s", standin, strerror(failed));
            printf("direct_ns=%lld\n", awaitRecord(watch, dir) - before);
            waitpid(direct, NULL, 0);
        }
        fflush(stdout);
    }

    for (int i = 0; i < toggles; ++i) {
        usleep(30000);
        const Target* next = i % 2 == 0 ? &toggled : &frame;
        const long long clicked = click(left + toggleX, top + toggleY, 20000);
        printf("toggle_ns=%lld\n", waitFor(next, &left, &top) - clicked);
        fflush(stdout);
    }
    if (toggles % 2) { /* the main window as it first appeared, for what follows */
        click(left + toggleX, top + toggleY, 20000);
        waitFor(&frame, &left, &top);
    }

    if (box) {
        Window known[1024];
        const int knownCount = topLevels(known, 1024);
        usleep(30000);
        linkPrepareClick(left + 168 + 62, top + 392 + 18);
        const LinkTotals from = linkMark("box");
        click(left + 168 + 62, top + 392 + 18, 20000);
        awaitNewWindow(known, knownCount);
        linkSettle();
        linkPrint("box", from, linkMark("boxed"));
    }

    if (gameIdle > 0) {
        usleep(30000);
        click(left + 168 + 62, top + 392 + 18, 20000);
        awaitRecord(watch, dir);
        usleep(100000); /* the start itself is not idling */
        const double ticks = tickMs(child), run = runMs(child);
        usleep((useconds_t)(gameIdle * 1e6));
        checkAlive();
        printf("game_idle_tick_ms=%.1f\ngame_idle_run_ms=%.3f\n", tickMs(child) - ticks, runMs(child) - run);
        fflush(stdout);
    }

    if (trips) {
        /* NOTE: SDL on X11 drops a click that comes within 10 ms of the window taking the focus
         * (SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH), and each window takes it when it appears. */
        tripsDone = 0;
        tripsHwm = tripsHwm0 = statusKiB(child, "VmHWM");
        int retries = 0;
        for (int i = 0; i < trips; ++i) {
            int aboutLeft = 0, aboutTop = 0;
            const double cpu = runMs(child);
            linkPrepareClick(left + 8 + 62, top + 440 + 18);
            LinkTotals from = linkMark("about");
            const long long toAbout =
                switchWindow(left + 8 + 62, top + 440 + 18, &frame, &about, &aboutLeft, &aboutTop, &retries);
            linkPrint("about", from, linkMark("about shown"));
            linkPrepareClick(aboutLeft + 56 + 74, aboutTop + 312 + 18);
            from = linkMark("close");
            const long long toMain =
                switchWindow(aboutLeft + 56 + 74, aboutTop + 312 + 18, &about, &frame, &left, &top, &retries);
            linkPrint("close", from, linkMark("main shown"));
            printf("about_ns=%lld\nclose_ns=%lld\n", toAbout, toMain);
            tripsDone = i + 1;
            tripsHwm = statusKiB(child, "VmHWM");
            if (i == 0) tripsHwm1 = tripsHwm;
            printf("trip_cpu_ms=%.3f\n", runMs(child) - cpu);
            if (getenv("PROBE_DEBUG"))
                fprintf(stderr, "trip %d: VmHWM %ld KiB, VmRSS %ld KiB\n", tripsDone, tripsHwm, statusKiB(child, "VmRSS"));
        }
        printf("trips_hwm_kib=%ld\ntrips_first_kib=%ld\ntrips_growth_kib=%ld\ntrip_retries=%d\n", tripsHwm,
               tripsHwm1 - tripsHwm0, tripsHwm - tripsHwm1, retries);
        printf("trips_mapped_so=%d\n", mappedObjects(child, tripsMapsOut));
        tripsDone = -1;
    }
    checkAlive();

    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
        child = -1;
    }
    if (dpi) {
        XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
        XSync(display, False);
    }
    for (int i = 0; onScreen(&frame, &left, &top); ++i) {
        if (i == 500) fail("the window stayed on the screen after its program was killed");
        usleep(10000);
    }
    return 0;
}
