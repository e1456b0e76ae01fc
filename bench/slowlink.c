/* slowlink: a private X display that forwards to another one over a link of latency D, and counts
 * what the protocol makes its clients wait for.
 *
 *   slowlink -u DISPLAY -d MS -c CONTROL [-l LOG]
 *
 * It takes the first free display number (its lock file /tmp/.X<N>-lock made as an X server makes
 * it, its socket bound in the abstract namespace and at /tmp/.X11-unix/X<N>), prints ":<N>" on
 * stdout once it listens, and hands each client connection on to DISPLAY (a local ":<M>", or the
 * path of a Unix socket that speaks X, as the tests' stand-in server does), every byte held for
 * MS milliseconds in each direction, in order, as a link with that latency and no limit to its
 * bandwidth would. It runs until SIGTERM, SIGINT or SIGHUP, and then removes its files.
 *
 * It reads both streams as X protocol messages (the set-up, then requests one way; the set-up's
 * answer, then replies, errors and events the other, each by its length field) and counts, over
 * all its connections:
 *   waits        the round trips a client waited for. A client's silence is the time between two
 *                reads of bytes from it. A silence is a wait when, during it, the proxy delivered
 *                to the client the whole of at least one answer (the set-up's answer, a reply, an
 *                error, or an event other than a person's input) and no person's input (KeyPress,
 *                KeyRelease, ButtonPress, ButtonRelease, MotionNotify, and XInput 2's key,
 *                button, motion, raw and touch events): the client sent nothing more until an
 *                answer of the server's had reached it. It is counted when the client sends again.
 *                A silence that ends on a person's input is the client idle, not waiting. Before
 *                each delivery the proxy first reads whatever the client has sent, so that bytes
 *                sent before an answer arrived never count as sent after it. The delay makes the
 *                count exact: a client that needs no answer goes on sending within its own
 *                computing time, far less than the 2D an answer takes to come back.
 *   up_bytes     bytes read from the clients; image_bytes, those of their PutImage requests
 *   down_bytes   bytes delivered to the clients
 *   requests, replies, events, errors   messages of each kind (replies and the rest as delivered)
 *
 * CONTROL is a Unix socket path where the proxy takes commands, one a line, and answers each with
 * one line:
 *   mark NAME    answers "waits=N up_bytes=N down_bytes=N image_bytes=N requests=N replies=N
 *                events=N errors=N connections=N fresh=N", the totals so far (after reading what
 *                the clients have sent; fresh: the connections whose client has been delivered a
 *                message since it last sent), and writes "mark NAME" into the log
 *   settle       answers "settled" once nothing has moved either way for 2D + 50 ms and nothing is
 *                held, or "busy" after 30 s
 * LOG gets a line for every connection and every wait: what answers the client had been sent
 * during its silence (requests by name, with the sequence numbers the server gave).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define HEAD 64                /* the first bytes of a message kept for a look at it */
#define READ_SIZE (256 * 1024) /* bytes read at a time */
#define MAX_CONNS 64
#define MAX_CONTROL 8
#define SETTLE_LIMIT_NS 30000000000LL

/* What an answer delivered to a client is, for the wait count. */
enum Kind { ANSWER, INPUT };

/* The end of one server message inside a chunk: its last byte is at `end` - 1. */
typedef struct {
    size_t end;
    unsigned char kind;
    unsigned char type; /* 0 error, 1 reply, 2-127 event; 255 the set-up's answer */
    uint16_t seq;
    uint16_t op;   /* for a reply or error: its request's major | minor << 8 */
    char name[32]; /* for QueryExtension's reply: the extension asked for */
} End;

/* Bytes read at once from one side, held until `due`, then written to the other. A chunk of no
 * bytes with `eof` set closes the connection once it is due. */
typedef struct Chunk {
    struct Chunk* next;
    long long due;
    size_t length, sent;
    int eof;
    End* ends;
    size_t endCount;
    unsigned char data[];
} Chunk;

/* The chunks on their way in one direction, oldest first. */
typedef struct {
    Chunk *head, *tail;
} Queue;

/* Splits one direction's stream into messages by their length fields. */
typedef struct {
    int server;  /* the server's stream (replies, errors, events), else the client's (requests) */
    int started; /* past the set-up message */
    unsigned char head[HEAD];
    size_t have, want;  /* bytes of head there, and needed now */
    uint64_t total;     /* the current message's length, once known */
    uint64_t remaining; /* its bytes still to come after head */
    int inBody;
} Parser;

/* One client's connection: its two sockets, what is on its way each way, and its count. */
typedef struct {
    int id;
    int client, server;
    int bigEndian; /* the byte order the client chose */
    Parser up, down;
    Queue toServer, toClient;
    int answered, input;      /* delivered during the client's current silence */
    uint16_t seq;             /* the last request's sequence number */
    uint16_t ops[65536];      /* each request's major | minor << 8, by sequence number */
    char extensions[128][32]; /* names of the extensions' major opcodes 128-255 */
    int xinput;               /* XInputExtension's major opcode, 0 until known */
    struct {
        uint16_t seq;
        char name[32];
    } queries[64]; /* QueryExtension requests on their way */
    int queryCount;
    long long waits;
    char said[512]; /* the answers of the current silence, for the log */
    int saidCount;
} Conn;

/* A connection to the control socket: its line so far, and a settle it waits for. */
typedef struct {
    int fd;
    char line[256];
    size_t length;
    int settling;
    long long settleSince;
} Control;

static const char* upstreamDisplay;
static int listeners[2]; /* the display's abstract socket and its socket file */
static long long delayNs;
static long long quietNs;
static Conn* conns[MAX_CONNS];
static Control controls[MAX_CONTROL];
static int controlCount;
static int nextId = 1;
static FILE* logFile;
static long long lastActivity;
static volatile sig_atomic_t stopping;
static struct {
    long long waits, upBytes, downBytes, imageBytes, requests, replies, events, errors;
    int connections;
} total;

/* The protocol's names, by opcode and by event code. */
/* clang-format off */
static const char* const requestNames[128] = {
    NULL, "CreateWindow", "ChangeWindowAttributes", "GetWindowAttributes", "DestroyWindow", "DestroySubwindows",
    "ChangeSaveSet", "ReparentWindow", "MapWindow", "MapSubwindows", "UnmapWindow", "UnmapSubwindows",
    "ConfigureWindow", "CirculateWindow", "GetGeometry", "QueryTree", "InternAtom", "GetAtomName", "ChangeProperty",
    "DeleteProperty", "GetProperty", "ListProperties", "SetSelectionOwner", "GetSelectionOwner", "ConvertSelection",
    "SendEvent", "GrabPointer", "UngrabPointer", "GrabButton", "UngrabButton", "ChangeActivePointerGrab",
    "GrabKeyboard", "UngrabKeyboard", "GrabKey", "UngrabKey", "AllowEvents", "GrabServer", "UngrabServer",
    "QueryPointer", "GetMotionEvents", "TranslateCoordinates", "WarpPointer", "SetInputFocus", "GetInputFocus",
    "QueryKeymap", "OpenFont", "CloseFont", "QueryFont", "QueryTextExtents", "ListFonts", "ListFontsWithInfo",
    "SetFontPath", "GetFontPath", "CreatePixmap", "FreePixmap", "CreateGC", "ChangeGC", "CopyGC", "SetDashes",
    "SetClipRectangles", "FreeGC", "ClearArea", "CopyArea", "CopyPlane", "PolyPoint", "PolyLine", "PolySegment",
    "PolyRectangle", "PolyArc", "FillPoly", "PolyFillRectangle", "PolyFillArc", "PutImage", "GetImage", "PolyText8",
    "PolyText16", "ImageText8", "ImageText16", "CreateColormap", "FreeColormap", "CopyColormapAndFree",
    "InstallColormap", "UninstallColormap", "ListInstalledColormaps", "AllocColor", "AllocNamedColor",
    "AllocColorCells", "AllocColorPlanes", "FreeColors", "StoreColors", "StoreNamedColor", "QueryColors", "LookupColor",
    "CreateCursor", "CreateGlyphCursor", "FreeCursor", "RecolorCursor", "QueryBestSize", "QueryExtension",
    "ListExtensions", "ChangeKeyboardMapping", "GetKeyboardMapping", "ChangeKeyboardControl", "GetKeyboardControl",
    "Bell", "ChangePointerControl", "GetPointerControl", "SetScreenSaver", "GetScreenSaver", "ChangeHosts", "ListHosts",
    "SetAccessControl", "SetCloseDownMode", "KillClient", "RotateProperties", "ForceScreenSaver", "SetPointerMapping",
    "GetPointerMapping", "SetModifierMapping", "GetModifierMapping", [127] = "NoOperation",
};

static const char* const eventNames[36] = {
    NULL, NULL, "KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease", "MotionNotify", "EnterNotify", "LeaveNotify",
    "FocusIn", "FocusOut", "KeymapNotify", "Expose", "GraphicsExposure", "NoExposure", "VisibilityNotify",
    "CreateNotify", "DestroyNotify", "UnmapNotify", "MapNotify", "MapRequest", "ReparentNotify", "ConfigureNotify",
    "ConfigureRequest", "GravityNotify", "ResizeRequest", "CirculateNotify", "CirculateRequest", "PropertyNotify",
    "SelectionClear", "SelectionRequest", "SelectionNotify", "ColormapNotify", "ClientMessage", "MappingNotify",
    "GenericEvent",
};
/* clang-format on */

/* Prints the message and ends. */
static void die(const char* what) {
    fprintf(stderr, "slowlink: %s: %s\n", what, strerror(errno));
    exit(1);
}

/* CLOCK_MONOTONIC in nanoseconds. */
static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* A 16- or 32-bit field of a message in the client's byte order. */
static uint32_t field(const Conn* c, const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= (uint32_t)p[c->bigEndian ? i : bytes - 1 - i] << (8 * (bytes - 1 - i));
    return value;
}

/* Makes the descriptor's reads and writes return at once. */
static void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

/* A request's name for the log: the core name, or the extension's with its minor opcode. */
static void requestName(const Conn* c, uint16_t op, char* out, size_t size) {
    const int major = op & 0xFF, minor = op >> 8;
    if (major < 128)
        snprintf(out, size, "%s", requestNames[major] ? requestNames[major] : "?");
    else
        snprintf(out, size, "%s:%d", c->extensions[major - 128][0] ? c->extensions[major - 128] : "?", minor);
}

/* --------------------------------------------------------------- parsing */

/* Readies the parser for the next message's head. */
static void parserReset(Parser* p) {
    p->have = 0;
    p->inBody = 0;
    p->want = p->server ? (p->started ? 32 : 8) : (p->started ? 4 : 12);
}

/* The whole length of the message in head, or 0 while more of its head is needed (p->want raised). */
static uint64_t messageLength(Conn* c, Parser* p) {
    const unsigned char* h = p->head;
    if (!p->started) {
        if (p->server) return 8 + 4 * (uint64_t)field(c, h + 6, 2);
        if (p->have == 12 && h[0] != 'B' && h[0] != 'l') return 12; /* not X: passed on as it is */
        c->bigEndian = h[0] == 'B';
        const uint64_t name = field(c, h + 6, 2), data = field(c, h + 8, 2);
        return 12 + (name + 3) / 4 * 4 + (data + 3) / 4 * 4;
    }
    if (p->server) {
        const int type = h[0] & 0x7F;
        return h[0] == 1 || type == 35 ? 32 + 4 * (uint64_t)field(c, h + 4, 4) : 32;
    }
    const uint32_t units = field(c, h + 2, 2);
    if (units != 0) return 4 * (uint64_t)units;
    if (p->have < 8) { /* BIG-REQUESTS: the length follows in 32 bits */
        p->want = 8;
        return 0;
    }
    const uint64_t length = 4 * (uint64_t)field(c, h + 4, 4);
    return length < 8 ? 8 : length;
}

/* The client's request in head is whole: counted, and its opcode kept by its sequence number. */
static void requestDone(Conn* c, Parser* p) {
    const unsigned char* h = p->head;
    if (!p->started) return;
    ++total.requests;
    ++c->seq;
    const uint16_t op = (uint16_t)(h[0] | (h[0] >= 128 ? h[1] << 8 : 0));
    c->ops[c->seq] = op;
    if (h[0] == 72) total.imageBytes += (long long)p->total;
    if (h[0] == 98 && p->have >= 8) { /* QueryExtension: its name, to name the answer's opcode */
        size_t length = field(c, h + 4, 2);
        if (length > 31) length = 31;
        if (length > p->have - 8) length = p->have - 8;
        int slot = c->queryCount < 64 ? c->queryCount++ : 63;
        c->queries[slot].seq = c->seq;
        memcpy(c->queries[slot].name, h + 8, length);
        c->queries[slot].name[length] = 0;
    }
}

/* The server's message in head is whole: what it is, noted at its end in the chunk. */
static void answerDone(Conn* c, Parser* p, Chunk* chunk, size_t end) {
    const unsigned char* h = p->head;
    End* e = &chunk->ends[chunk->endCount++];
    e->end = end;
    e->kind = ANSWER;
    e->seq = 0;
    e->op = 0;
    if (!p->started) {
        e->type = 255;
        return;
    }
    e->type = h[0] & 0x7F;
    if (e->type != 11) e->seq = (uint16_t)field(c, h + 2, 2);
    if (e->type <= 1) e->op = c->ops[e->seq];
    if (e->type == 1) {
        for (int i = 0; i < c->queryCount; ++i) {
            if (c->queries[i].seq != e->seq) continue;
            snprintf(e->name, sizeof e->name, "%s", c->queries[i].name);
            if (h[8] && h[9] >= 128) {
                memcpy(c->extensions[h[9] - 128], c->queries[i].name, sizeof c->extensions[0]);
                if (strcmp(c->queries[i].name, "XInputExtension") == 0) c->xinput = h[9];
            }
            c->queries[i] = c->queries[--c->queryCount];
            break;
        }
    } else if (e->type >= 2 && e->type <= 6) {
        e->kind = INPUT;
    } else if (e->type == 35 && c->xinput && h[1] == c->xinput) {
        const uint32_t xiType = field(c, h + 8, 2);
        if ((xiType >= 2 && xiType <= 6) || (xiType >= 13 && xiType <= 24)) e->kind = INPUT;
    }
}

/* Splits n bytes of one direction into messages; the server's are noted in the chunk. */
static void parse(Conn* c, Parser* p, const unsigned char* data, size_t n, Chunk* chunk) {
    size_t i = 0;
    while (i < n) {
        if (!p->inBody) {
            size_t take = p->want - p->have;
            if (take > n - i) take = n - i;
            memcpy(p->head + p->have, data + i, take);
            p->have += take;
            i += take;
            if (p->have < p->want) break;
            const uint64_t length = messageLength(c, p);
            if (length == 0) continue;
            const size_t keep = length < HEAD ? (size_t)length : HEAD;
            if (p->have < keep) {
                p->want = keep;
                continue;
            }
            p->total = length < p->have ? p->have : length;
            p->remaining = p->total - p->have;
            p->inBody = 1;
        }
        uint64_t skip = p->remaining;
        if (skip > n - i) skip = n - i;
        p->remaining -= skip;
        i += (size_t)skip;
        if (p->remaining > 0) break;
        if (p->server)
            answerDone(c, p, chunk, i);
        else
            requestDone(c, p);
        p->started = 1;
        parserReset(p);
    }
}

/* --------------------------------------------------------------- connections */

/* A chunk of `length` bytes due a delay from now, with room for `ends` message ends. */
static Chunk* newChunk(size_t length, size_t ends) {
    Chunk* chunk = calloc(1, sizeof *chunk + length);
    if (!chunk) die("out of memory");
    chunk->due = now() + delayNs;
    chunk->length = length;
    if (ends) {
        chunk->ends = calloc(ends, sizeof *chunk->ends);
        if (!chunk->ends) die("out of memory");
    }
    return chunk;
}

/* Puts the chunk at the end of the queue. */
static void push(Queue* q, Chunk* chunk) {
    if (q->tail)
        q->tail->next = chunk;
    else
        q->head = chunk;
    q->tail = chunk;
}

/* Drops whatever the queue still holds. */
static void freeQueue(Queue* q) {
    while (q->head) {
        Chunk* next = q->head->next;
        free(q->head->ends);
        free(q->head);
        q->head = next;
    }
    q->tail = NULL;
}

/* Closes both sides of a connection and forgets it. */
static void closeConn(int slot) {
    Conn* c = conns[slot];
    if (logFile) fprintf(logFile, "connection %d closed: %lld waits\n", c->id, c->waits);
    close(c->client);
    close(c->server);
    freeQueue(&c->toServer);
    freeQueue(&c->toClient);
    free(c);
    conns[slot] = NULL;
}

/* Adds the answer's name to what the log says of the current silence. */
static void noteAnswer(Conn* c, const End* e) {
    char name[64], what[128];
    if (e->type == 255)
        snprintf(what, sizeof what, "set-up");
    else if (e->type <= 1) {
        requestName(c, e->op, name, sizeof name);
        snprintf(what, sizeof what, "%s %u (%s%s%s)", e->type ? "reply" : "error", e->seq, name, e->name[0] ? " " : "",
                 e->name);
    } else
        snprintf(what, sizeof what, "%s", eventNames[e->type < 36 ? e->type : 0] ? eventNames[e->type] : "event");
    if (++c->saidCount > 12) return;
    const size_t used = strlen(c->said);
    snprintf(c->said + used, sizeof c->said - used, "%s%s", used ? ", " : "", c->saidCount == 12 ? "..." : what);
}

/* Bytes came from the client: a silence that an answer alone ended was a wait. */
static void clientSent(Conn* c) {
    if (c->answered && !c->input) {
        ++c->waits;
        ++total.waits;
        if (logFile)
            fprintf(logFile, "connection %d wait %lld, after request %u: %s\n", c->id, c->waits, c->seq, c->said);
    }
    c->answered = c->input = 0;
    c->said[0] = 0;
    c->saidCount = 0;
}

/* Reads what one side has sent; 0 once that side has closed. */
static int readSide(Conn* c, int fromClient) {
    static unsigned char buffer[READ_SIZE];
    for (;;) {
        const ssize_t n = recv(fromClient ? c->client : c->server, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 1;
        Queue* q = fromClient ? &c->toServer : &c->toClient;
        if (n <= 0) {
            Chunk* eof = newChunk(0, 0);
            eof->eof = 1;
            push(q, eof);
            return 0;
        }
        lastActivity = now();
        Chunk* chunk = newChunk((size_t)n, fromClient ? 0 : (size_t)n / 32 + 2);
        memcpy(chunk->data, buffer, (size_t)n);
        if (fromClient) {
            total.upBytes += n;
            clientSent(c);
            parse(c, &c->up, chunk->data, (size_t)n, chunk);
        } else {
            parse(c, &c->down, chunk->data, (size_t)n, chunk);
        }
        push(q, chunk);
        if ((size_t)n < sizeof buffer) return 1;
    }
}

/* Reads whatever every client has sent by now. */
static void readAllClients(void) {
    for (int i = 0; i < MAX_CONNS; ++i)
        if (conns[i] && !(conns[i]->toServer.tail && conns[i]->toServer.tail->eof)) readSide(conns[i], 1);
}

/* Writes on what is due in one direction; -1 when the connection is to close. */
static int writeDue(Conn* c, int toClient, long long at) {
    Queue* q = toClient ? &c->toClient : &c->toServer;
    while (q->head && q->head->due <= at) {
        Chunk* chunk = q->head;
        if (chunk->eof) return -1;
        if (toClient && !(c->toServer.tail && c->toServer.tail->eof)) readSide(c, 1); /* sent before this came */
        const ssize_t n = send(toClient ? c->client : c->server, chunk->data + chunk->sent, chunk->length - chunk->sent,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n < 0) return -1;
        lastActivity = now();
        if (toClient) {
            total.downBytes += n;
            for (size_t i = 0; i < chunk->endCount; ++i) {
                const End* e = &chunk->ends[i];
                if (e->end <= chunk->sent || e->end > chunk->sent + (size_t)n) continue;
                if (e->type == 1)
                    ++total.replies;
                else if (e->type == 0)
                    ++total.errors;
                else if (e->type != 255)
                    ++total.events;
                if (e->kind == INPUT) {
                    c->input = 1;
                } else {
                    c->answered = 1;
                    noteAnswer(c, e);
                }
            }
        }
        chunk->sent += (size_t)n;
        if (chunk->sent < chunk->length) return 0;
        q->head = chunk->next;
        if (!q->head) q->tail = NULL;
        free(chunk->ends);
        free(chunk);
    }
    return 0;
}

/* Connects to the local display given as ":N" (its socket's path, else its abstract name), or
 * to the socket at the path given. */
static int connectUpstream(const char* display) {
    char path[96];
    if (display[0] == '/') {
        snprintf(path, sizeof path, "%s", display);
    } else if (display[0] == ':') {
        snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", atoi(display + 1));
    } else {
        fprintf(stderr, "slowlink: %s is not a local display\n", display);
        exit(2);
    }
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    for (int abstract = 0; abstract <= (display[0] == ':'); ++abstract) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) die("socket");
        memset(address.sun_path, 0, sizeof address.sun_path);
        const int length = snprintf(address.sun_path + abstract, sizeof address.sun_path - 1, "%s", path);
        const socklen_t size = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + (size_t)abstract + (size_t)length +
                                           (abstract ? 0 : 1));
        if (connect(fd, (struct sockaddr*)&address, size) == 0) return fd;
        close(fd);
    }
    return -1;
}

/* Takes a new client and connects it on to the display behind. */
static void accepted(int listener) {
    const int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    int slot = 0;
    while (slot < MAX_CONNS && conns[slot]) ++slot;
    const int server = slot < MAX_CONNS ? connectUpstream(upstreamDisplay) : -1;
    if (server < 0) {
        fprintf(stderr, "slowlink: cannot take a connection to %s\n", upstreamDisplay);
        close(client);
        return;
    }
    setNonBlocking(server);
    Conn* c = calloc(1, sizeof *c);
    if (!c) die("out of memory");
    c->id = nextId++;
    c->client = client;
    c->server = server;
    c->down.server = 1;
    parserReset(&c->up);
    parserReset(&c->down);
    conns[slot] = c;
    ++total.connections;
    lastActivity = now();
    if (logFile) fprintf(logFile, "connection %d opened\n", c->id);
}

/* --------------------------------------------------------------- the display and its control */

static int displayNumber = -1;
static char lockPath[64], socketPath[64], controlPath[108];

/* Takes the first free display number: its lock file, then its two sockets. */
static void listenAsDisplay(void) {
    mkdir("/tmp/.X11-unix", 01777);
    for (int number = 1; number < 1000; ++number) {
        snprintf(lockPath, sizeof lockPath, "/tmp/.X%d-lock", number);
        const int lock = open(lockPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lock < 0) continue;
        char pid[16];
        const int length = snprintf(pid, sizeof pid, "%10d\n", (int)getpid());
        if (write(lock, pid, (size_t)length) != length) die("cannot write the lock file");
        close(lock);
        snprintf(socketPath, sizeof socketPath, "/tmp/.X11-unix/X%d", number);
        struct sockaddr_un abstract = {.sun_family = AF_UNIX}, path = {.sun_family = AF_UNIX};
        snprintf(abstract.sun_path + 1, sizeof abstract.sun_path - 1, "%s", socketPath);
        snprintf(path.sun_path, sizeof path.sun_path, "%s", socketPath);
        const int a = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int p = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        struct stat existing;
        const int taken = stat(socketPath, &existing) == 0;
        if (!taken &&
            bind(a, (struct sockaddr*)&abstract,
                 (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + strlen(socketPath))) == 0 &&
            bind(p, (struct sockaddr*)&path, sizeof path) == 0 && listen(a, 16) == 0 && listen(p, 16) == 0) {
            displayNumber = number;
            listeners[0] = a, listeners[1] = p;
            return;
        }
        if (!taken) unlink(socketPath);
        close(a);
        close(p);
        unlink(lockPath);
    }
    fputs("slowlink: no free display number\n", stderr);
    exit(1);
}

/* Removes the display's lock file and socket file and the control socket. */
static void removeFiles(void) {
    if (displayNumber >= 0) {
        unlink(socketPath);
        unlink(lockPath);
    }
    if (controlPath[0]) unlink(controlPath);
}

/* Ends the proxy's loop. */
static void onSignal(int signal) {
    (void)signal;
    stopping = 1;
}

/* Writes one answer line to a control connection.
 * NOTE: a prober that has gone is not an error: its socket is closed at its next read. */
static void answerControl(const Control* k, const char* answer) {
    if (write(k->fd, answer, strlen(answer)) < 0) return;
}

/* Answers one control line. */
static void command(Control* k, const char* line) {
    char answer[512];
    if (strncmp(line, "mark ", 5) == 0) {
        readAllClients();
        int fresh = 0;
        for (int i = 0; i < MAX_CONNS; ++i) fresh += conns[i] && (conns[i]->answered || conns[i]->input);
        if (logFile) fprintf(logFile, "mark %s\n", line + 5);
        snprintf(answer, sizeof answer,
                 "waits=%lld up_bytes=%lld down_bytes=%lld image_bytes=%lld requests=%lld replies=%lld events=%lld "
                 "errors=%lld connections=%d fresh=%d\n",
                 total.waits, total.upBytes, total.downBytes, total.imageBytes, total.requests, total.replies,
                 total.events, total.errors, total.connections, fresh);
    } else if (strcmp(line, "settle") == 0) {
        k->settling = 1;
        k->settleSince = now();
        return;
    } else {
        snprintf(answer, sizeof answer, "unknown command\n");
    }
    answerControl(k, answer);
    if (logFile) fflush(logFile);
}

/* Whether nothing is held and nothing has moved for the quiet time. */
static int quiet(long long at) {
    for (int i = 0; i < MAX_CONNS; ++i)
        if (conns[i] && (conns[i]->toServer.head || conns[i]->toClient.head)) return 0;
    return at - lastActivity >= quietNs;
}

/* Reads a control connection and answers each whole line in it. */
static void readControl(int slot) {
    Control* k = &controls[slot];
    const ssize_t n = read(k->fd, k->line + k->length, sizeof k->line - 1 - k->length);
    if (n <= 0) {
        close(k->fd);
        controls[slot] = controls[--controlCount];
        return;
    }
    k->length += (size_t)n;
    char* newline;
    while ((newline = memchr(k->line, '\n', k->length))) {
        *newline = 0;
        command(k, k->line);
        const size_t used = (size_t)(newline + 1 - k->line);
        memmove(k->line, newline + 1, k->length - used);
        k->length -= used;
    }
    if (k->length >= sizeof k->line - 1) k->length = 0;
}

int main(int argc, char** argv) {
    const char* logPath = NULL;
    double delayMs = -1;
    int opt;
    while ((opt = getopt(argc, argv, "u:d:c:l:")) != -1) switch (opt) {
            case 'u':
                upstreamDisplay = optarg;
                break;
            case 'd':
                delayMs = atof(optarg);
                break;
            case 'c':
                snprintf(controlPath, sizeof controlPath, "%s", optarg);
                break;
            case 'l':
                logPath = optarg;
                break;
            default:
                return 2;
        }
    if (!upstreamDisplay || delayMs < 0 || !controlPath[0]) {
        fputs("usage: slowlink -u DISPLAY -d MS -c CONTROL [-l LOG]\n", stderr);
        return 2;
    }
    delayNs = (long long)(delayMs * 1e6);
    quietNs = 2 * delayNs + 50000000LL;
    if (logPath && !(logFile = fopen(logPath, "w"))) die(logPath);

    struct sigaction action = {.sa_handler = onSignal};
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGHUP, &action, NULL);
    signal(SIGPIPE, SIG_IGN);

    listenAsDisplay();
    atexit(removeFiles);
    const int control = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof address.sun_path, "%s", controlPath);
    unlink(controlPath);
    if (control < 0 || bind(control, (struct sockaddr*)&address, sizeof address) != 0 || listen(control, 4) != 0)
        die(controlPath);
    printf(":%d\n", displayNumber);
    fflush(stdout);
    lastActivity = now();

    while (!stopping) {
        struct pollfd fds[3 + MAX_CONTROL + 2 * MAX_CONNS];
        int owner[3 + MAX_CONTROL + 2 * MAX_CONNS];
        nfds_t count = 0;
        fds[count] = (struct pollfd){listeners[0], POLLIN, 0}, owner[count++] = -1;
        fds[count] = (struct pollfd){listeners[1], POLLIN, 0}, owner[count++] = -1;
        fds[count] = (struct pollfd){control, POLLIN, 0}, owner[count++] = -2;
        for (int i = 0; i < controlCount; ++i)
            fds[count] = (struct pollfd){controls[i].fd, POLLIN, 0}, owner[count++] = -3 - i;
        long long wake = -1;
        const long long at = now();
        for (int i = 0; i < MAX_CONNS; ++i) {
            Conn* c = conns[i];
            if (!c) continue;
            const int clientOpen = !(c->toServer.tail && c->toServer.tail->eof);
            const int serverOpen = !(c->toClient.tail && c->toClient.tail->eof);
            short clientEvents = clientOpen ? POLLIN : 0, serverEvents = serverOpen ? POLLIN : 0;
            if (c->toClient.head && c->toClient.head->due <= at) clientEvents |= POLLOUT;
            if (c->toServer.head && c->toServer.head->due <= at) serverEvents |= POLLOUT;
            /* a side that has closed, with nothing to write to it, is left out: it would report its hang-up at once */
            fds[count] = (struct pollfd){clientEvents ? c->client : -1, clientEvents, 0}, owner[count++] = 2 * i;
            fds[count] = (struct pollfd){serverEvents ? c->server : -1, serverEvents, 0}, owner[count++] = 2 * i + 1;
            const Chunk* heads[2] = {c->toClient.head, c->toServer.head};
            for (int h = 0; h < 2; ++h)
                if (heads[h] && heads[h]->due > at && (wake < 0 || heads[h]->due < wake)) wake = heads[h]->due;
        }
        for (int i = 0; i < controlCount; ++i)
            if (controls[i].settling) {
                const long long settleAt = lastActivity + quietNs;
                const long long due = settleAt > at ? settleAt : at + 1000000;
                if (wake < 0 || due < wake) wake = due;
            }
        struct timespec timeout, *wait = NULL;
        if (wake >= 0) {
            const long long ns = wake > at ? wake - at : 0;
            timeout.tv_sec = ns / 1000000000LL;
            timeout.tv_nsec = ns % 1000000000LL;
            wait = &timeout;
        }
        if (ppoll(fds, count, wait, NULL) < 0 && errno != EINTR) die("poll");
        if (stopping) break;

        for (nfds_t f = 0; f < count; ++f) {
            if (!fds[f].revents) continue;
            if (owner[f] == -1) {
                accepted(fds[f].fd);
            } else if (owner[f] == -2) {
                const int fd = accept4(control, NULL, NULL, SOCK_CLOEXEC);
                if (fd >= 0 && controlCount < MAX_CONTROL)
                    controls[controlCount++] = (Control){fd, {0}, 0, 0, 0};
                else if (fd >= 0)
                    close(fd);
            } else if (owner[f] <= -3) {
                /* handled after the connections, so that a mark comes after what they sent */
            } else {
                Conn* c = conns[owner[f] / 2];
                const int fromClient = owner[f] % 2 == 0;
                if (c && (fds[f].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const int open = !((fromClient ? c->toServer.tail : c->toClient.tail) &&
                                       (fromClient ? c->toServer.tail : c->toClient.tail)->eof);
                    if (open) readSide(c, fromClient);
                }
            }
        }
        for (nfds_t f = 0; f < count; ++f)
            if (owner[f] <= -3 && (fds[f].revents & (POLLIN | POLLHUP | POLLERR))) {
                const int fd = fds[f].fd;
                for (int i = 0; i < controlCount; ++i)
                    if (controls[i].fd == fd) {
                        readControl(i);
                        break;
                    }
            }

        const long long due = now();
        for (int i = 0; i < MAX_CONNS; ++i) {
            if (!conns[i]) continue;
            if (writeDue(conns[i], 0, due) < 0 || writeDue(conns[i], 1, due) < 0) closeConn(i);
        }
        for (int i = 0; i < controlCount; ++i) {
            Control* k = &controls[i];
            if (!k->settling) continue;
            const long long t = now();
            const char* answer = quiet(t) ? "settled\n" : t - k->settleSince > SETTLE_LIMIT_NS ? "busy\n" : NULL;
            if (!answer) continue;
            k->settling = 0;
            answerControl(k, answer);
        }
        if (logFile) fflush(logFile);
    }
    for (int i = 0; i < MAX_CONNS; ++i)
        if (conns[i]) closeConn(i);
    if (logFile) fclose(logFile);
    return 0;
}
