// Saves the whole X screen ($DISPLAY) as a PNG file.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        // Usage errors exit with 2; X, file and PNG failures exit with 1.
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "orvandel-screenshot: cannot open the X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes a;
    // The root window's attributes give the full screen size.
    XGetWindowAttributes(dpy, root, &a);
    XImage* img = XGetImage(dpy, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) {
        std::fprintf(stderr, "orvandel-screenshot: cannot read the screen\n");
        return 1;
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    // libpng reports errors by longjmp to the setjmp below, so that call must come before any png
    // call that can fail.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "orvandel-screenshot: cannot write %s\n", argv[1]);
        std::fclose(out);
        return 1;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(a.width), png_uint_32(a.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(a.width) * 3);
    // Scales the field selected by mask to 0–255. For example, mask 0xF800 gives shift 11 and max
    // 31, so a field value of 16 becomes 16 * 255 / 31 = 131.
    auto channel = [](unsigned long pixel, unsigned long mask) -> png_byte {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        unsigned long v = (pixel & mask) >> shift, max = mask >> shift;
        return png_byte(v * 255 / max);
    };
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            row[std::size_t(x) * 3] = channel(p, img->red_mask);
            row[std::size_t(x) * 3 + 1] = channel(p, img->green_mask);
            row[std::size_t(x) * 3 + 2] = channel(p, img->blue_mask);
        }
        // Rows are written top to bottom as 8-bit RGB, not interlaced.
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    XDestroyImage(img);
    XCloseDisplay(dpy);
    return 0;
}
