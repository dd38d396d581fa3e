// Saves an X window's picture as PNG: nalvo-window-shot WINDOW-ID FILE.png
// (scripts/try.sh uses it for a screenshot of Nalvo's main window).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nalvo-window-shot WINDOW-ID FILE.png\n");
        return 2;
    }
    // Base 0 accepts both decimal and hexadecimal with 0x, the form X tools such as xwininfo
    // print.
    const Window window = std::strtoul(argv[1], nullptr, 0);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "nalvo-window-shot: no display\n");
        return 1;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
        std::fprintf(stderr, "nalvo-window-shot: no such window\n");
        return 1;
    }
    // ZPixmap with AllPlanes keeps every bit of a pixel together, as the colour masks below need.
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "nalvo-window-shot: could not read the window\n");
        return 1;
    }
    const int width = attributes.width, height = attributes.height;
    // Three bytes per pixel with no padding between rows. The cast makes the product a size_t
    // instead of an int.
    std::vector<guchar> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // In a window 10 wide, x 2 and y 1 start at byte (10 + 2) * 3 = 36.
            guchar* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // The shifts fit pixels laid out as 0xRRGGBB: 0x336699 becomes 0x33, 0x66 and 0x99.
            out[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<guchar>(pixel & image->blue_mask);
        }
    }
    // The colours are already copied into rgb, so neither the image nor the display is needed any
    // more.
    XDestroyImage(image);
    XCloseDisplay(display);
    // The pixbuf uses the bytes of rgb without copying or freeing them, so rgb must live until the
    // picture is saved.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3,
                                                 nullptr, nullptr);
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, argv[2], "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::fprintf(stderr, "nalvo-window-shot: %s\n", error ? error->message : "could not save");
        if (error) g_error_free(error);
        return 1;
    }
    return 0;
}
