// What the end-to-end harness asks of the X server that xdotool, xprop and xwininfo don't answer
// well: one command per run, its answer on stdout, one line per fact.
//
//   xhelper tops                  every child of the root, bottom to top:
//                                 id map_state override x y width height border pid name (tab-separated;
//                                 map_state 0 unmapped, 1 unviewable, 2 viewable)
//   xhelper watch                 prints "ready", then one line per change of a child of the root:
//                                 create/configure id x y w h override, map id name, unmap id, destroy id
//   xhelper wmstate               keeps WM_STATE on every top-level window as a window manager would:
//                                 NormalState once mapped, WithdrawnState once unmapped (runs until killed)
//   xhelper cursor                the pointer's cursor: name, a hash of its image, width, height
//   xhelper icon ID               each image of the window's _NET_WM_ICON, one a line: W H, then W*H
//                                 ARGB pixels in hex (nothing when it has none)
//   xhelper delete ID             asks the window to close the way a window manager does
//                                 (WM_PROTOCOLS / WM_DELETE_WINDOW); prints whether it takes that
//   xhelper clicks N X Y PX PY    N left clicks at (X,Y) through XTEST, each one waited for: it counts
//                                 once the root pixel at (PX,PY) has changed
//   xhelper focus ID              gives the window the focus as a window manager does: the input
//                                 focus, and WM_TAKE_FOCUS when the window asks for it
//   xhelper move X Y              moves the pointer through XTEST
//   xhelper click X Y             moves the pointer, then presses and releases the left button
//   xhelper drag X1 Y1 X2 Y2      presses the left button at one point, releases it at the other
//   xhelper clickwait X Y NAME    clicks, then waits (5 s at most) for a mapped window titled NAME;
//                                 prints its id x y width height
//   xhelper grab X Y W H          the root's pixels there: "W H", a newline, then W*H 32-bit
//                                 little-endian 0x00RRGGBB values, rows top to bottom
//   xhelper pixel X Y             the root pixel as RRGGBB
//   xhelper intern NAME           makes the atom exist, as a window manager's would
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* display;

// Windows come and go while we look at them: a vanished one is not an error.
static int ignoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void pause1ms(void) {
    struct timespec t = {0, 1000000};
    nanosleep(&t, NULL);
}

// A window's title: _NET_WM_NAME (UTF-8), else WM_NAME; tabs and newlines become blanks.
static void readName(Window window, char* out, size_t size) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* text = NULL;
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &text) !=
            Success ||
        text == NULL || count == 0) {
        if (text) XFree(text);
        text = NULL;
        if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &after, &text) != Success)
            text = NULL;
    }
    size_t n = 0;
    if (text) {
        for (unsigned long i = 0; i < count && n + 1 < size; ++i)
            out[n++] = text[i] == '\t' || text[i] == '\n' ? ' ' : (char)text[i];
        XFree(text);
    }
    out[n] = '\0';
}

static void printName(Window window) {
    char name[1024];
    readName(window, name, sizeof name);
    fputs(name, stdout);
}

// _NET_WM_PID, or 0.
static unsigned long windowPid(Window window) {
    Atom type;
    int format;
    unsigned long count, after, pid = 0;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != NULL && count == 1 && format == 32)
        pid = *(unsigned long*)data;
    if (data) XFree(data);
    return pid;
}

static int tops(void) {
    Window root = DefaultRootWindow(display), parent, *children = NULL;
    unsigned int count = 0;
    XGrabServer(display);  // one consistent picture of the tree
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 1;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a)) continue;
        printf("0x%lx\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%lu\t", children[i], a.map_state, a.override_redirect, a.x, a.y,
               a.width, a.height, a.border_width, windowPid(children[i]));
        printName(children[i]);
        putchar('\n');
    }
    XUngrabServer(display);
    if (children) XFree(children);
    return 0;
}

static int watch(void) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    puts("ready");
    fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        switch (e.type) {
            case CreateNotify:
                printf("create 0x%lx %d %d %d %d %d\n", e.xcreatewindow.window, e.xcreatewindow.x, e.xcreatewindow.y,
                       e.xcreatewindow.width, e.xcreatewindow.height, e.xcreatewindow.override_redirect);
                break;
            case ConfigureNotify:
                printf("configure 0x%lx %d %d %d %d %d\n", e.xconfigure.window, e.xconfigure.x, e.xconfigure.y,
                       e.xconfigure.width, e.xconfigure.height, e.xconfigure.override_redirect);
                break;
            case MapNotify:
                printf("map 0x%lx ", e.xmap.window);
                printName(e.xmap.window);
                putchar('\n');
                break;
            case UnmapNotify:
                printf("unmap 0x%lx\n", e.xunmap.window);
                break;
            case DestroyNotify:
                printf("destroy 0x%lx\n", e.xdestroywindow.window);
                break;
            default:
                continue;
        }
        fflush(stdout);
    }
    return 0;
}

// NOTE: Wine waits up to 2 s for a window manager to confirm each map before it unmaps a
// window; without one on the server, every switch between the launcher's windows would wait.
static int wmstate(void) {
    Atom wmState = XInternAtom(display, "WM_STATE", False);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    puts("ready");
    fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        Window window;
        long state[2] = {0, None};
        if (e.type == MapNotify && !e.xmap.override_redirect) {
            window = e.xmap.window;
            state[0] = NormalState;
        } else if (e.type == UnmapNotify) {
            window = e.xunmap.window;
            state[0] = WithdrawnState;
        } else {
            continue;
        }
        XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace, (unsigned char*)state, 2);
        XFlush(display);
    }
    return 0;
}

static int cursor(void) {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == NULL) return 1;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over size, hot spot and pixels
    unsigned long header[4] = {image->width, image->height, image->xhot, image->yhot};
    for (int i = 0; i < 4; ++i) hash = (hash ^ (header[i] & 0xFFFFFFFFu)) * 1099511628211ull;
    for (int i = 0; i < image->width * image->height; ++i)
        hash = (hash ^ (image->pixels[i] & 0xFFFFFFFFu)) * 1099511628211ull;
    printf("%s\t%016llx\t%d\t%d\n", image->name ? image->name : "", (unsigned long long)hash, image->width,
           image->height);
    XFree(image);
    return 0;
}

// Prints each image of the window's _NET_WM_ICON: "width height" and its ARGB pixels in hex.
static int icon(Window window) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    Atom atom = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, atom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        format != 32) {
        if (data) XFree(data);
        return 0;  // no icon: nothing printed
    }
    // NOTE: Xlib hands 32-bit items over as longs, whatever their size.
    const unsigned long* items = (const unsigned long*)data;
    for (unsigned long at = 0; at + 2 <= count;) {
        unsigned long width = items[at], height = items[at + 1];
        at += 2;
        if (width * height > count - at) break;
        printf("%lu %lu", width, height);
        for (unsigned long i = 0; i < width * height; ++i) printf(" %08lx", items[at + i] & 0xFFFFFFFFul);
        printf("\n");
        at += width * height;
    }
    XFree(data);
    return 0;
}

// Whether the window lists `protocol` in its WM_PROTOCOLS.
static int takesProtocol(Window window, Atom protocol) {
    Atom* list = NULL;
    int count = 0, takes = 0;
    if (XGetWMProtocols(display, window, &list, &count)) {
        for (int i = 0; i < count; ++i) takes |= list[i] == protocol;
        XFree(list);
    }
    return takes;
}

// Sends the window a WM_PROTOCOLS message as a window manager does.
static void sendProtocol(Window window, Atom protocol, Time time) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)protocol;
    e.xclient.data.l[1] = (long)time;
    // An empty event mask sends it to the client that made the window.
    XSendEvent(display, window, False, NoEventMask, &e);
}

static int deleteWindow(Window window) {
    Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int takes = takesProtocol(window, deleteAtom);
    sendProtocol(window, deleteAtom, CurrentTime);
    XSync(display, False);
    printf("takes WM_DELETE_WINDOW: %s\n", takes ? "yes" : "no");
    return 0;
}

// A mapped child of the root titled `name`, or None.
static Window mappedNamed(const char* name, XWindowAttributes* found) {
    Window root = DefaultRootWindow(display), parent, *children = NULL, result = None;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return None;
    for (unsigned int i = 0; i < count && result == None; ++i) {
        char title[1024];
        if (!XGetWindowAttributes(display, children[i], found) || found->map_state != IsViewable) continue;
        readName(children[i], title, sizeof title);
        if (strcmp(title, name) == 0) result = children[i];
    }
    if (children) XFree(children);
    return result;
}

static int grab(int x, int y, int width, int height) {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (image == NULL) {
        fputs("xhelper: cannot read the screen there\n", stderr);
        return 1;
    }
    printf("%d %d\n", width, height);
    unsigned char* row = malloc((size_t)width * 4);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            unsigned long p = XGetPixel(image, i, j) & 0xFFFFFFu;
            row[4 * i] = (unsigned char)p;
            row[4 * i + 1] = (unsigned char)(p >> 8);
            row[4 * i + 2] = (unsigned char)(p >> 16);
            row[4 * i + 3] = 0;
        }
        fwrite(row, 4, (size_t)width, stdout);
    }
    free(row);
    XDestroyImage(image);
    return 0;
}

// A server time stamp, from a property change on our own window.
static Time serverTime(void) {
    Window self = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, self, PropertyChangeMask);
    Atom atom = XInternAtom(display, "_KESTAL_E2E_TIME", False);
    XChangeProperty(display, self, atom, XA_STRING, 8, PropModeReplace, (const unsigned char*)"", 0);
    XEvent e;
    XWindowEvent(display, self, PropertyChangeMask, &e);
    XDestroyWindow(display, self);
    return e.xproperty.time;
}

static int focusWindow(Window window) {
    Atom takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    int takes = takesProtocol(window, takeFocus);
    Time time = serverTime();
    XSetInputFocus(display, window, RevertToPointerRoot, time);
    if (takes) sendProtocol(window, takeFocus, time);
    XSync(display, False);
    printf("takes WM_TAKE_FOCUS: %s\n", takes ? "yes" : "no");
    return 0;
}

static unsigned long rootPixel(int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == NULL) return ~0ul;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
}

static int hasXTest(void) {
    int events, errors, major, minor;
    if (XTestQueryExtension(display, &events, &errors, &major, &minor)) return 1;
    fputs("xhelper: no XTEST\n", stderr);
    return 0;
}

// Moves the pointer; with `press` >= 0 then presses (1) or releases (0) the left button.
static int pointer(int x, int y, int press) {
    if (!hasXTest()) return 2;
    XTestFakeMotionEvent(display, -1, x, y, 0);
    if (press >= 0) XTestFakeButtonEvent(display, 1, press ? True : False, 0);
    XSync(display, False);
    return 0;
}

static int clicks(int n, int x, int y, int px, int py) {
    if (!hasXTest()) return 2;
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XSync(display, False);
    for (int i = 0; i < n; ++i) {
        unsigned long before = rootPixel(px, py);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        double deadline = now() + 5.0;
        while (rootPixel(px, py) == before) {
            if (now() > deadline) {
                printf("click %d of %d: the pixel at %d,%d stayed %06lx\n", i + 1, n, px, py, before);
                return 1;
            }
            pause1ms();
        }
    }
    puts("ok");
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs(
            "usage: xhelper tops|watch|wmstate|cursor|icon ID|delete ID|focus ID|move X Y|click X Y|"
            "drag X1 Y1 X2 Y2|clicks N X Y PX PY|clickwait X Y NAME|grab X Y W H|pixel X Y|intern NAME\n",
            stderr);
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (display == NULL) {
        fputs("xhelper: cannot open the display\n", stderr);
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const char* command = argv[1];
    int status = 2;
    if (strcmp(command, "tops") == 0)
        status = tops();
    else if (strcmp(command, "watch") == 0)
        status = watch();
    else if (strcmp(command, "wmstate") == 0)
        status = wmstate();
    else if (strcmp(command, "cursor") == 0)
        status = cursor();
    else if (strcmp(command, "icon") == 0 && argc == 3)
        status = icon((Window)strtoul(argv[2], NULL, 0));
    else if (strcmp(command, "delete") == 0 && argc == 3)
        status = deleteWindow(strtoul(argv[2], NULL, 0));
    else if (strcmp(command, "clicks") == 0 && argc == 7)
        status = clicks(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    else if (strcmp(command, "focus") == 0 && argc == 3)
        status = focusWindow(strtoul(argv[2], NULL, 0));
    else if (strcmp(command, "move") == 0 && argc == 4)
        status = pointer(atoi(argv[2]), atoi(argv[3]), -1);
    else if (strcmp(command, "click") == 0 && argc == 4) {
        status = pointer(atoi(argv[2]), atoi(argv[3]), 1);
        if (status == 0) status = pointer(atoi(argv[2]), atoi(argv[3]), 0);
    } else if (strcmp(command, "drag") == 0 && argc == 6) {
        status = pointer(atoi(argv[2]), atoi(argv[3]), 1);
        if (status == 0) status = pointer(atoi(argv[4]), atoi(argv[5]), 0);
    } else if (strcmp(command, "clickwait") == 0 && argc == 5) {
        status = pointer(atoi(argv[2]), atoi(argv[3]), 1);
        if (status == 0) status = pointer(atoi(argv[2]), atoi(argv[3]), 0);
        double deadline = now() + 5.0;
        XWindowAttributes a;
        Window found = None;
        while (status == 0 && (found = mappedNamed(argv[4], &a)) == None) {
            if (now() > deadline) {
                printf("no mapped window titled %s\n", argv[4]);
                status = 1;
            }
            pause1ms();
        }
        if (found != None) printf("0x%lx %d %d %d %d\n", found, a.x, a.y, a.width, a.height);
    } else if (strcmp(command, "grab") == 0 && argc == 6) {
        status = grab(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    } else if (strcmp(command, "intern") == 0 && argc == 3) {
        XInternAtom(display, argv[2], False);
        XSync(display, False);
        status = 0;
    } else if (strcmp(command, "pixel") == 0 && argc == 4) {
        printf("%06lx\n", rootPixel(atoi(argv[2]), atoi(argv[3])));
        status = 0;
    } else
        fprintf(stderr, "xhelper: unknown command %s\n", command);
    XCloseDisplay(display);
    return status;
}
