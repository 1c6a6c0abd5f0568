/*
 * Reads what the X server shows through one Xlib connection that is opened on first use and kept
 * for the process. It provides a screenshot of the root window, copied pixel by pixel into a
 * QImage, a check for a window manager's marker property on the root, and whether a window is
 * viewable. Each function gives an empty image or false when the display cannot be opened.
 */
#include "desktop/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display *xDisplay()
{
    // The function-local static opens the connection once and it is never closed; if the open
    // fails, every later call also gets null.
    static Display *display = XOpenDisplay(nullptr);
    return display;
}

} // namespace

QImage xRootScreenshot()
{
    Display *display = xDisplay();
    if (!display)
        return QImage();
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage *shot = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!shot)
        return QImage();
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            // Reads red, green and blue from bits 16–23, 8–15 and 0–7 of each pixel, which assumes
            // a 0xRRGGBB pixel layout.
            image.setPixel(x, y, qRgb(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)));
        }
    }
    XDestroyImage(shot);
    return image;
}

bool xWindowManagerRunning()
{
    Display *display = xDisplay();
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // The result is true only when the read succeeds and returns exactly one item, read as a
    // single XA_WINDOW value.
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data) == Success &&
                       items == 1;
    // Whatever buffer Xlib returned is freed whether or not the check matched.
    if (data)
        XFree(data);
    return found;
}

bool xWindowViewable(WId window)
{
    Display *display = xDisplay();
    XWindowAttributes attributes;
    // IsViewable needs the window and all of its ancestors to be mapped, so a mapped child of an
    // unmapped parent counts as not viewable.
    return display && XGetWindowAttributes(display, Window(window), &attributes) && attributes.map_state == IsViewable;
}
