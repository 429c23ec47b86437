// Test tool: finds a top-level window on the X display by its title, as a window manager would.
//   tidewick-x-window --wait TITLE    waits (up to 30 s) until it is mapped; prints "WIDTHxHEIGHT MINWxMINH"
//   tidewick-x-window --close TITLE   asks it to close (WM_DELETE_WINDOW), like its close button
// Exits 0 on success, 2 when no such window appeared.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string titleOf(Display* d, Window w) {
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Depth-first search below `w` for a mapped window with the given title.
Window find(Display* d, Window w, const std::string& title) {
  XWindowAttributes attrs;
  if (titleOf(d, w) == title && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) return w;
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = find(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--wait") != 0 && std::strcmp(argv[1], "--close") != 0)) {
    std::fprintf(stderr, "usage: %s --wait|--close TITLE\n", argv[0]);
    return 1;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Window w = 0;
  for (int i = 0; i < 300 && !w; ++i) {
    w = find(d, DefaultRootWindow(d), argv[2]);
    if (!w) usleep(100000);
  }
  if (!w) return 2;
  if (std::strcmp(argv[1], "--wait") == 0) {
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(d, w, &hints, &supplied);
    std::printf("%dx%d %dx%d\n", attrs.width, attrs.height, (hints.flags & PMinSize) ? hints.min_width : 0,
                (hints.flags & PMinSize) ? hints.min_height : 0);
  } else {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
  }
  XCloseDisplay(d);
  return 0;
}
