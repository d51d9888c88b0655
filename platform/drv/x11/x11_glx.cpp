// GLX behind the pixel-format and rendering-context calls: formats are the
// display's framebuffer configurations, numbered from 1 in the server's
// order; a window takes only formats of its own visual.
#include <GL/glx.h>

#include <climits>
#include <map>

#include "drv/driver.h"
#include "x11_internal.h"

namespace drv {
using namespace x11;

namespace {
// Configurations from glXGetFBConfigs, held until release_gl frees them. g_count is -1 until the
// first load and 0 after a failed one, so loading runs once per connection.
GLXFBConfig* g_configs = nullptr;
int g_count = -1;
// Contexts are handed out as numbers from 0x5000 upward. release_gl does not reset the counter, so
// a number is not handed out twice in one process.
std::map<std::uint32_t, GLXContext> g_contexts;
std::uint32_t g_next_context = 0x5000;

void load_configs() {
    if (g_count >= 0) return;
    State& s = st();
    int err_base, ev_base;
    // Set before the checks, so a display without GLX reports 0 formats and is not asked again.
    g_count = 0;
    if (!glXQueryExtension(s.dpy, &err_base, &ev_base)) return;
    int n = 0;
    g_configs = glXGetFBConfigs(s.dpy, s.screen, &n);
    g_count = g_configs && n > 0 ? n : 0;
}

int attr(GLXFBConfig c, int a) {
    // Starts at 0, so an attribute the query does not fill in reads as 0.
    int v = 0;
    glXGetFBConfigAttrib(st().dpy, c, a, &v);  // reads what glXGetFBConfigs brought
    return v;
}

VisualID window_visual(WindowId w) {
    XWindowAttributes a;
    return attributes(w, &a) ? XVisualIDFromVisual(a.visual) : 0;
}
}  // namespace

int pixel_format_count() {
    load_configs();
    return g_count;
}

bool describe_pixel_format(int index, PixelFormatInfo* info) {
    load_configs();
    if (index < 1 || index > g_count) return false;
    GLXFBConfig c = g_configs[index - 1];
    info->double_buffer = attr(c, GLX_DOUBLEBUFFER) != 0;
    info->rgba = (attr(c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
    info->red_bits = attr(c, GLX_RED_SIZE);
    info->green_bits = attr(c, GLX_GREEN_SIZE);
    info->blue_bits = attr(c, GLX_BLUE_SIZE);
    info->alpha_bits = attr(c, GLX_ALPHA_SIZE);
    // colour_bits excludes alpha; accum_bits sums all four accumulation channels.
    info->colour_bits = info->red_bits + info->green_bits + info->blue_bits;
    info->depth_bits = attr(c, GLX_DEPTH_SIZE);
    info->stencil_bits = attr(c, GLX_STENCIL_SIZE);
    info->accum_bits = attr(c, GLX_ACCUM_RED_SIZE) + attr(c, GLX_ACCUM_GREEN_SIZE) + attr(c, GLX_ACCUM_BLUE_SIZE) +
                       attr(c, GLX_ACCUM_ALPHA_SIZE);
    return true;
}

bool window_fits_format(WindowId w, int index) {
    load_configs();
    if (index < 1 || index > g_count) return false;
    VisualID vid = window_visual(w);
    return vid != 0 && VisualID(attr(g_configs[index - 1], GLX_VISUAL_ID)) == vid;
}

// Filters out configurations that do not match the window's visual or the request, then keeps the
// lowest score. Asking for depth 24 and colour 24, a 16-bit depth scores 8 * 8 + 1000 = 1064,
// while a 32-bit depth scores 64, so deeper beats shallower. On a tie the earlier format wins
// because the comparison is strict.
int choose_pixel_format(WindowId w, const PixelRequest& req) {
    load_configs();
    VisualID vid = window_visual(w);
    if (!vid) return 0;
    int best = 0;
    long best_score = LONG_MAX;
    for (int i = 0; i < g_count; ++i) {
        GLXFBConfig c = g_configs[i];
        if (VisualID(attr(c, GLX_VISUAL_ID)) != vid) continue;
        if (!(attr(c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)) continue;
        if (req.rgba && !(attr(c, GLX_RENDER_TYPE) & GLX_RGBA_BIT)) continue;
        if (attr(c, GLX_CONFIG_CAVEAT) == GLX_NON_CONFORMANT_CONFIG) continue;
        if ((attr(c, GLX_DOUBLEBUFFER) != 0) != req.double_buffer) continue;
        int colour = attr(c, GLX_RED_SIZE) + attr(c, GLX_GREEN_SIZE) + attr(c, GLX_BLUE_SIZE);
        int depth = attr(c, GLX_DEPTH_SIZE);
        if (req.depth_bits > 0 && depth == 0) continue;
        // The closest match: depth and colour near the request, no extras that were not asked for.
        long score = 0;
        score += 8L * std::abs(depth - req.depth_bits) + (depth < req.depth_bits ? 1000 : 0);
        score += 8L * std::abs(colour - req.colour_bits);
        score += attr(c, GLX_STENCIL_SIZE) > req.stencil_bits ? 4 : 0;
        score += attr(c, GLX_ACCUM_RED_SIZE) > 0 && req.accum_bits == 0 ? 4 : 0;
        score += attr(c, GLX_ALPHA_SIZE) > req.alpha_bits ? 1 : 0;
        score += attr(c, GLX_SAMPLES) > 0 ? 16 : 0;
        if (score < best_score) {
            best_score = score;
            best = i + 1;
        }
    }
    return best;
}

std::uint32_t create_context(int format_index) {
    load_configs();
    if (format_index < 1 || format_index > g_count) return 0;
    GLXContext ctx = nullptr;
    trapped([&] {
        // Direct rendering with no shared context; trapped, so an X error gives a null context
        // instead of ending anything.
        ctx = glXCreateNewContext(st().dpy, g_configs[format_index - 1], GLX_RGBA_TYPE, nullptr, True);
    });
    if (!ctx) return 0;
    std::uint32_t id = g_next_context++;
    g_contexts[id] = ctx;
    return id;
}

bool make_current(WindowId w, std::uint32_t context) {
    auto it = g_contexts.find(context);
    if (it == g_contexts.end()) return false;
    bool ok = false;
    // Unknown ids fail before GLX is called; X errors during binding are trapped.
    trapped([&] { ok = glXMakeCurrent(st().dpy, w, it->second) != 0; });
    return ok;
}

void swap_buffers(WindowId w) { glXSwapBuffers(st().dpy, w); }

void x11::release_gl() {
    Display* dpy = st().dpy;
    // Unbinds the current context before destroying contexts, then resets g_count so the next
    // connection reloads the configurations.
    if (!g_contexts.empty()) glXMakeCurrent(dpy, None, nullptr);
    for (auto& [id, ctx] : g_contexts) glXDestroyContext(dpy, ctx);
    g_contexts.clear();
    if (g_configs) XFree(g_configs);
    g_configs = nullptr;
    g_count = -1;
}

}  // namespace drv
