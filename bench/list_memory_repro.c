/* Recompiles a display list shaped like the viewer's list 1 (a clear and 32
 * textured quad strips of 65 columns) over and over in a GLX window, and
 * prints how much the resident size and the bytes in use on the heap grow
 * per 10,000 recompiles. Plain GL and GLX only, so that the figure belongs to
 * the GL library.
 *
 * Run: DISPLAY=:57 list_memory_repro [options]   (an Xvfb is enough)
 *   -n COUNT   recompiles measured (default 30000)
 *   -W COUNT   warm-up recompiles before measuring (default 2000)
 *   -c         GL_COMPILE instead of GL_COMPILE_AND_EXECUTE (then glCallList after)
 *   -C         no glClear inside the list
 *   -p PRIM    strip | quads | tris | points (default strip)
 *   -o         glColor3f before glBegin instead of after it
 *   -v COLS    columns per strip (default 65)
 *   -s STRIPS  strips per list (default 32)
 *   -d         glDeleteLists(1, 1) before each glNewList
 *   -g         a list name from glGenLists each time (deleted after use)
 *   -x         no texture bound
 *   -f         glFinish after every list
 *   -w         swap buffers after every list
 *   -l         no lists at all: the same calls drawn in immediate mode
 *   -b CALL    a call that is not recorded after every glEnd: flush | finish |
 *              error | islist | pixelstore
 */
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long resident_kb(void) {
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = -1;
    fclose(f);
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

struct options {
    long count, warm_up;
    int compile_only, no_clear, colour_outside, cols, strips, delete_first, gen_name;
    int no_texture, finish, swap, immediate;
    const char* between;
    GLenum prim;
};

static void sphere(const struct options* o) {
    const double pi = 3.14159265358979, n = 64;
    for (int i = 0; i < o->strips; ++i) {
        double lo = (i * 2 * pi) / n - pi / 2, hi = ((i + 1) * 2 * pi) / n - pi / 2;
        if (o->colour_outside) glColor3f(1, 1, 1);
        glBegin(o->prim);
        if (!o->colour_outside) glColor3f(1, 1, 1);
        for (int j = 0; j < o->cols; ++j) {
            double th = (j * 2 * pi) / n;
            glTexCoord2f((float)(j / n), (float)(2.0 * (i + 1) / n));
            glVertex3f((float)(8000 * cos(hi) * cos(th)), (float)(8000 * sin(hi)),
                       (float)(8000 * cos(hi) * sin(th)));
            glTexCoord2f((float)(j / n), (float)(2.0 * i / n));
            glVertex3f((float)(8000 * cos(lo) * cos(th)), (float)(8000 * sin(lo)),
                       (float)(8000 * cos(lo) * sin(th)));
        }
        glEnd();
        if (!o->between) continue;
        if (!strcmp(o->between, "flush")) glFlush();
        else if (!strcmp(o->between, "finish")) glFinish();
        else if (!strcmp(o->between, "error")) glGetError();
        else if (!strcmp(o->between, "islist")) glIsList(1);
        else if (!strcmp(o->between, "pixelstore")) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
}

static void paint(const struct options* o, Display* dpy, Window win) {
    if (o->immediate) {
        if (!o->no_clear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sphere(o);
    } else {
        GLuint name = 1;
        if (o->gen_name) name = glGenLists(1);
        if (o->delete_first) glDeleteLists(name, 1);
        glNewList(name, o->compile_only ? GL_COMPILE : GL_COMPILE_AND_EXECUTE);
        if (!o->no_clear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sphere(o);
        glEndList();
        if (o->compile_only) glCallList(name);
        if (o->gen_name) glDeleteLists(name, 1);
    }
    if (o->finish) glFinish();
    if (o->swap) glXSwapBuffers(dpy, win);
}

int main(int argc, char** argv) {
    struct options o = {30000, 2000, 0, 0, 0, 65, 32, 0, 0, 0, 0, 0, 0, NULL, GL_QUAD_STRIP};
    int c;
    while ((c = getopt(argc, argv, "n:W:cCp:ov:s:dgxfwlb:")) != -1) {
        switch (c) {
        case 'n': o.count = atol(optarg); break;
        case 'W': o.warm_up = atol(optarg); break;
        case 'c': o.compile_only = 1; break;
        case 'C': o.no_clear = 1; break;
        case 'p':
            o.prim = !strcmp(optarg, "quads") ? GL_QUADS
                     : !strcmp(optarg, "tris") ? GL_TRIANGLES
                     : !strcmp(optarg, "points") ? GL_POINTS : GL_QUAD_STRIP;
            break;
        case 'o': o.colour_outside = 1; break;
        case 'v': o.cols = atoi(optarg); break;
        case 's': o.strips = atoi(optarg); break;
        case 'd': o.delete_first = 1; break;
        case 'g': o.gen_name = 1; break;
        case 'x': o.no_texture = 1; break;
        case 'f': o.finish = 1; break;
        case 'w': o.swap = 1; break;
        case 'l': o.immediate = 1; break;
        case 'b': o.between = optarg; break;
        default: fprintf(stderr, "see the comment at the top of %s\n", __FILE__); return 2;
        }
    }

    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) { fprintf(stderr, "no X display\n"); return 1; }
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, None};
    XVisualInfo* vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi) { fprintf(stderr, "no visual\n"); return 1; }
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    Window win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, 320, 240, 0, vi->depth,
                               InputOutput, vi->visual, CWColormap, &swa);
    XMapWindow(dpy, win);
    GLXContext ctx = glXCreateContext(dpy, vi, NULL, True);
    glXMakeCurrent(dpy, win, ctx);

    glViewport(0, 0, 320, 240);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -0.75, 0.75, 1, 20000);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    GLuint tex = 0;
    if (!o.no_texture) {
        static unsigned char pixels[64 * 32 * 3];
        for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = (unsigned char)(i * 7);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        glEnable(GL_TEXTURE_2D);
    }

    for (long i = 0; i < o.warm_up; ++i) paint(&o, dpy, win);
    glFinish();
    long before = resident_kb();
    size_t heap_before = mallinfo2().uordblks;
    for (long i = 0; i < o.count; ++i) paint(&o, dpy, win);
    glFinish();
    long after = resident_kb();
    size_t heap_after = mallinfo2().uordblks;
    double heap_growth = (double)heap_after - (double)heap_before;
    printf("%ld recompiles: resident %ld kB -> %ld kB, %.0f kB per 10,000 (%.0f bytes each); "
           "heap in use %.0f kB per 10,000 (%.0f bytes each)\n",
           o.count, before, after, (after - before) * 10000.0 / o.count, (after - before) * 1024.0 / o.count,
           heap_growth * 10000.0 / 1024.0 / o.count, heap_growth / o.count);

    glDeleteLists(1, 1);
    if (tex) glDeleteTextures(1, &tex);
    glXMakeCurrent(dpy, None, NULL);
    glXDestroyContext(dpy, ctx);
    XDestroyWindow(dpy, win);
    XFreeColormap(dpy, swa.colormap);
    XFree(vi);
    XCloseDisplay(dpy);
    return 0;
}
