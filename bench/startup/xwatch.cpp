// Watches an X display for the launch benchmark, driven by X events only (no
// polling): prints "ready" once it listens, then
//   mapped <wall clock, microseconds> <window>   the first top-level client window becomes viewable
//   painted <wall clock, microseconds>           a pixel of that window first shows the page's colour
// and exits after "painted" (or when stdin closes). The pixel is sampled on
// each damage report of the screen, so "painted" is when the page's first
// frame reached the screen, whatever the program draws before it.
//   orbel_xwatch <pixel from the window's left> <pixel from the window's bottom> <RRGGBB> [tolerance]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

long long wallMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Windows vanish between the event and our request: ignore those errors.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

std::vector<Window> clientList(Display* dpy, Atom list)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> out;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 1024, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        auto* ids = reinterpret_cast<unsigned long*>(data);
        out.assign(ids, ids + count);
    }
    if (data)
        XFree(data);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <x from left> <y from bottom> <RRGGBB> [tolerance]\n", argv[0]);
        return 2;
    }
    const int fromLeft = std::atoi(argv[1]);
    const int fromBottom = std::atoi(argv[2]);
    const unsigned long want = std::strtoul(argv[3], nullptr, 16);
    const int tolerance = argc > 4 ? std::atoi(argv[4]) : 2;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "no DAMAGE extension\n");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    const Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    XSelectInput(dpy, root, SubstructureNotifyMask | PropertyChangeMask);
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);

    std::set<Window> watched;
    Window target = None;
    Damage damage = None;
    auto matches = [&]() {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy, target, &a) || a.map_state != IsViewable)
            return false;
        XImage* img = XGetImage(dpy, target, fromLeft, a.height - 1 - fromBottom, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return false;
        const unsigned long px = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        if (std::getenv("XWATCH_TRACE"))
            std::fprintf(stderr, "pixel %06lx %lld\n", px, wallMicros());
        auto near = [&](int shift) {
            return std::abs(int((px >> shift) & 0xff) - int((want >> shift) & 0xff)) <= tolerance;
        };
        return near(16) && near(8) && near(0);
    };
    // Called after every event: looks for the first viewable client, then for the colour.
    auto check = [&]() {
        if (target == None) {
            for (Window w : clientList(dpy, list)) {
                if (watched.insert(w).second)
                    XSelectInput(dpy, w, StructureNotifyMask);
                XWindowAttributes a{};
                if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) {
                    target = w;
                    std::printf("mapped %lld 0x%lx\n", wallMicros(), w);
                    std::fflush(stdout);
                    // The web view draws through a child window, which a damage
                    // object on the client window clips away: watch the whole screen.
                    damage = XDamageCreate(dpy, root, XDamageReportNonEmpty);
                    break;
                }
            }
        }
        if (target != None && matches()) {
            std::printf("painted %lld\n", wallMicros());
            std::fflush(stdout);
            return true;
        }
        return false;
    };

    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (damage != None && ev.type == damageEvent + XDamageNotify) {
                XDamageSubtract(dpy, damage, None, None);
                if (std::getenv("XWATCH_TRACE"))
                    std::fprintf(stderr, "damage %lld\n", wallMicros());
            }
        }
        if (check())
            return 0;
        XFlush(dpy);
        if (poll(fds, 2, -1) < 0)
            return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[64];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0)
                return 0;
        }
    }
}
