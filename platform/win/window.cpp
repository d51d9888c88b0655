// Windows semantics over the driver: the window table, window procedures by
// 32-bit address, SetParent/GetClientRect/IsWindow/FindWindowA on own and
// foreign windows, activation, keyboard focus, the cursor count, and the
// message loop with its timers.
//
// Order of work: this file updates its own table and message queue first,
// then tells the driver. Input that the driver reports becomes messages here:
// keys go to the focus window, the wheel to the focus window (as Windows
// does), pointer motion to the window under the pointer, close requests to the
// window they name, exposures to a paint flag that turns into WM_PAINT once
// the queue is empty. Timers tick only when nothing else is waiting, and an
// overdue timer ticks once, never in a burst.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "win/window_table.h"

namespace win {

namespace {

struct Info {
    HWND parent = 0;
    LONG proc = 0;
    bool visible = false;
    int x = 0, y = 0, width = 1, height = 1;
    bool paint_pending = false;
    // Sizes this program asked the server for and has not yet seen confirmed:
    // their ConfigureNotify events are no news and raise no WM_SIZE.
    std::deque<std::pair<int, int>> requested_sizes;
    void* user = nullptr;
    std::uint64_t serial = 0;  // tells this window from a later one with the same id
    std::string caption;
    // For a top-level window: what held the input focus before it took it
    // (any client's window, or the pointer root), to have it back when this
    // window goes.
    drv::WindowId focus_before = 0;
};

struct Message {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

struct Timer {
    UINT period_ms;
    std::chrono::steady_clock::time_point due;
    TimerCallback cb;
    bool alive;
};

std::map<HWND, Info> g_windows;
std::vector<WNDPROC> g_procs;  // address k names g_procs[(k - kProcBase) / kProcStep]
constexpr LONG kProcBase = 0x00401000;
constexpr LONG kProcStep = 0x10;
std::deque<Message> g_queue;
std::map<UINT, Timer> g_timers;
UINT g_next_timer = 1;
std::uint64_t g_next_serial = 1;
HWND g_focus = 0;
HWND g_active = 0;
HWND g_modal = 0;  // while a modal box runs, input reaches only its window
int g_cursor_count = 0;
bool g_started = false;
std::string g_no_display;  // why the display could not be opened
bool g_unread = true;  // the connection may hold what the loop has not read

Info* find(HWND h) {
    auto it = g_windows.find(h);
    return it == g_windows.end() ? nullptr : &it->second;
}

WNDPROC proc_at(LONG address) {
    if (address < kProcBase || (address - kProcBase) % kProcStep) return nullptr;
    std::size_t i = std::size_t((address - kProcBase) / kProcStep);
    return i < g_procs.size() ? g_procs[i] : nullptr;
}

void apply_cursor(HWND top) { drv::set_cursor_hidden(top, g_cursor_count < 0); }

// The program's own top-level window that holds the input focus, or 0 (a
// window of ours inside another program's window is no top-level).
HWND own_top_level_with_focus() {
    drv::WindowId f = drv::input_focus();
    if (!f || !find(f)) return 0;
    HWND top = top_level_of(f);
    Info* i = find(top);
    return i && i->parent == 0 ? top : 0;
}

// Notes what holds the focus as top is about to take it, unless top (or a
// window inside it) holds it already.
void note_focus_before(HWND top) {
    Info* i = find(top);
    drv::WindowId holder = drv::focus_holder();
    if (!i || (find(holder) && top_level_of(holder) == top)) return;
    i->focus_before = holder;
}

// A top-level window of the program that holds the focus is going (hidden,
// destroyed, or gone with the process): as Windows activates the window
// that was active before, the focus goes back to what held it before this
// window took it.
void hand_focus_back(HWND top) {
    Info* i = find(top);
    if (!i || i->parent != 0 || !i->focus_before || own_top_level_with_focus() != top) return;
    drv::give_focus_back(i->focus_before);
}

void on_focus_changed() {
    HWND now = own_top_level_with_focus();
    if (!now || now == g_active || now == g_modal) return;
    HWND before = g_active;
    g_active = now;
    if (before && find(before)) post_message(before, WM_ACTIVATE, WA_INACTIVE, LPARAM(now));
    post_message(now, WM_ACTIVATE, WA_ACTIVE, LPARAM(before));
}

bool input_allowed(HWND h) { return !g_modal || top_level_of(h) == g_modal; }

struct ToMessages : drv::Sink {
    void expose(drv::WindowId w) override {
        if (Info* i = find(w)) i->paint_pending = true;
    }
    void key_down(drv::WindowId, int vk, bool, bool) override {
        if (g_focus && is_shown(g_focus) && input_allowed(g_focus)) post_message(g_focus, WM_KEYDOWN, vk, 1);
    }
    void pointer_motion(drv::WindowId w, int x, int y) override {
        if (!find(w) || !input_allowed(w)) return;
        LPARAM lp = make_lparam(x, y);
        // Consecutive moves collapse into the latest one, as Windows does.
        if (!g_queue.empty() && g_queue.back().msg == WM_MOUSEMOVE && g_queue.back().hwnd == w) {
            g_queue.back().lp = lp;
            return;
        }
        post_message(w, WM_MOUSEMOVE, 0, lp);
    }
    void button_down(drv::WindowId w, int button, int x, int y) override {
        if (!find(w) || !input_allowed(w)) return;
        if (button == 4 || button == 5) {
            if (g_focus && is_shown(g_focus) && input_allowed(g_focus)) {
                std::int32_t delta = button == 4 ? 120 : -120;
                post_message(g_focus, WM_MOUSEWHEEL, WPARAM(std::uint32_t(delta) << 16), 0);
            }
            return;
        }
        if (button == 1)
            post_message(w, WM_LBUTTONDOWN, 1, make_lparam(x, y));
    }
    void close_request(drv::WindowId w) override {
        if (find(w) && input_allowed(w)) post_message(w, WM_CLOSE, 0, 0);
    }
    void resized(drv::WindowId w, int width, int height) override {
        Info* i = find(w);
        if (!i) return;
        auto& asked = i->requested_sizes;
        auto mine = std::find(asked.begin(), asked.end(), std::make_pair(width, height));
        if (mine != asked.end()) {
            asked.erase(asked.begin(), mine + 1);
            return;
        }
        bool changed = i->width != width || i->height != height;
        i->width = width;
        i->height = height;
        if (changed && i->parent == 0 && i->visible)
            post_message(w, WM_SIZE, 0, make_lparam(width, height));
    }
    void focus_changed() override { on_focus_changed(); }
    void destroyed(drv::WindowId w) override {
        // A child of a foreign window goes with it.
        g_windows.erase(w);
        if (g_focus == w) g_focus = 0;
        if (g_active == w) g_active = 0;
    }
};
ToMessages g_sink;

LRESULT dispatch(const Message& m) {
    Info* i = find(m.hwnd);
    if (!i) return 0;
    WNDPROC p = proc_at(i->proc);
    if (!p) return 0;
    return p(m.hwnd, m.msg, m.wp, m.lp);
}

bool paint_pending_anywhere() {
    for (auto& [h, info] : g_windows)
        if (info.paint_pending) return true;
    return false;
}

bool deliver_one_paint() {
    for (auto& [h, info] : g_windows) {
        if (info.paint_pending) {
            info.paint_pending = false;
            if (!is_shown(h)) continue;
            dispatch({h, WM_PAINT, 0, 0});
            return true;
        }
    }
    return false;
}

// Runs every timer that is due, once each. Returns the time until the next
// one is due (-1: no timer). A timer keeps its rhythm: the next tick is due
// one period after the last was due, unless that moment has passed already,
// so a late tick is never followed by a burst.
std::int64_t run_due_timers() {
    using clock = std::chrono::steady_clock;
    auto now = clock::now();
    std::vector<UINT> due;
    for (auto& [id, t] : g_timers)
        if (t.alive && t.due <= now) due.push_back(id);
    for (UINT id : due) {
        auto it = g_timers.find(id);
        if (it == g_timers.end() || !it->second.alive) continue;
        Timer& t = it->second;
        auto period = std::chrono::milliseconds(t.period_ms);
        auto ran_at = clock::now();
        t.due = t.due + period > ran_at ? t.due + period : ran_at + period;
        TimerCallback cb = t.cb;  // the callback may kill its own timer
        cb();
        g_unread = true;
        if (id == due.back()) break;
        // Input that came meanwhile goes before the other timers, as do paints.
        drv::pump(g_sink, true);
        g_unread = false;
        if (!g_queue.empty() || paint_pending_anywhere()) break;
    }
    for (auto it = g_timers.begin(); it != g_timers.end();)
        it = it->second.alive ? std::next(it) : g_timers.erase(it);
    if (g_timers.empty()) return -1;
    auto next = clock::time_point::max();
    for (auto& [id, t] : g_timers) next = std::min(next, t.due);
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - clock::now()).count();
    return us < 0 ? 0 : us;
}

}  // namespace

bool start(std::string* why) {
    if (g_started) return true;
    g_no_display.clear();
    g_started = drv::open(&g_no_display);
    if (why) *why = g_no_display;
    return g_started;
}
bool started() { return g_started; }

void require_display() {
    if (g_started) return;
    std::fprintf(stderr, "orvandel: %s\n", g_no_display.empty() ? "no X display" : g_no_display.c_str());
    std::fflush(stderr);
    _exit(1);
}

void hand_focus_back_at_end() {
    if (!g_started) return;
    if (HWND top = own_top_level_with_focus()) hand_focus_back(top);
}

void stop() {
    if (!g_started) return;
    drv::close();
    g_started = false;
    g_windows.clear();
    g_focus = g_active = g_modal = 0;
}

HWND create_window(const CreateParams& p) {
    require_display();
    HWND h = drv::create_window(p.parent, p.x, p.y, p.width, p.height, p.background);
    Info i;
    i.parent = p.parent;
    i.proc = p.proc;
    i.x = p.x;
    i.y = p.y;
    i.width = p.width;
    i.height = p.height;
    i.user = p.user;
    i.caption = p.caption;
    i.serial = g_next_serial++;
    g_windows[h] = i;
    if (!p.caption.empty() || p.parent == 0) drv::set_title(h, p.caption);
    if (p.parent == 0 && g_cursor_count < 0) apply_cursor(h);
    return h;
}

void destroy_window(HWND h) {
    if (!find(h)) return;
    hand_focus_back(h);
    // Children go first, as the server destroys them with the parent.
    std::vector<HWND> kids;
    for (auto& [k, info] : g_windows)
        if (info.parent == h) kids.push_back(k);
    for (HWND k : kids) destroy_window(k);
    g_windows.erase(h);
    if (g_focus == h) g_focus = 0;
    if (g_active == h) g_active = 0;
    drv::destroy_window(h);
}

bool is_own(HWND h) { return find(h) != nullptr; }
std::uint64_t window_serial(HWND h) {
    Info* i = find(h);
    return i ? i->serial : 0;
}
void* user_data(HWND h) {
    Info* i = find(h);
    return i ? i->user : nullptr;
}
HWND top_level_of(HWND h) {
    while (Info* i = find(h)) {
        if (!i->parent || !find(i->parent)) return h;
        h = i->parent;
    }
    return 0;
}
bool is_shown(HWND h) {
    while (Info* i = find(h)) {
        if (!i->visible) return false;
        if (!i->parent) return true;
        if (!find(i->parent)) return true;  // a child of a foreign window
        h = i->parent;
    }
    return false;
}

void show_window(HWND h, bool show) {
    Info* i = find(h);
    if (!i || i->visible == show) return;
    if (!show) hand_focus_back(h);
    i->visible = show;
    if (show)
        drv::map(h);
    else
        drv::unmap(h);
}

void move_window(HWND h, int x, int y, int width, int height) {
    Info* i = find(h);
    if (!i) return;
    i->x = x;
    i->y = y;
    if (i->width != width || i->height != height) i->requested_sizes.emplace_back(width, height);
    i->width = width;
    i->height = height;
    drv::move_resize(h, x, y, width, height);
}

void window_rect(HWND h, int* x, int* y, int* width, int* height) {
    Info* i = find(h);
    if (!i) {
        *x = *y = *width = *height = 0;
        return;
    }
    *x = i->x;
    *y = i->y;
    *width = i->width;
    *height = i->height;
}

int inside_screen(int pos, int size, int extent, bool* at_far_edge) {
    *at_far_edge = size < extent && pos > extent - size;
    if (size > extent) return (extent - size) / 2;
    return std::clamp(pos, 0, extent - size);
}

void set_focus(HWND h) {
    if (find(h)) g_focus = h;
}
HWND get_focus() { return g_focus; }

void activate(HWND top) {
    if (!find(top)) return;
    note_focus_before(top);
    drv::set_input_focus(top);
    HWND before = g_active;
    g_active = top;
    if (before && before != top && find(before)) dispatch({before, WM_ACTIVATE, WA_INACTIVE, LPARAM(top)});
    if (before != top) dispatch({top, WM_ACTIVATE, WA_ACTIVE, LPARAM(before)});
}

void invalidate(HWND h) {
    if (Info* i = find(h)) i->paint_pending = true;
}

void post_message(HWND h, UINT msg, WPARAM wp, LPARAM lp) { g_queue.push_back({h, msg, wp, lp}); }

// The connection is read at the start of a turn only when something may
// have arrived since it was last read: a handler ran, or the wait saw data.
// An idle turn thus reads it once, in the wait.
void run_message_loop(const std::function<bool()>& keep_running) {
    while (keep_running()) {
        drv::pump(g_sink, g_unread);
        g_unread = false;
        if (!g_queue.empty()) {
            Message m = g_queue.front();
            g_queue.pop_front();
            dispatch(m);
            g_unread = true;
            continue;
        }
        if (deliver_one_paint()) {
            g_unread = true;
            continue;
        }
        std::int64_t wait_us = run_due_timers();
        if (!keep_running()) break;
        if (!g_queue.empty() || drv::events_pending() || paint_pending_anywhere()) continue;
        g_unread = drv::wait(wait_us);
    }
}

int cursor_count() { return g_cursor_count; }

void run_modal(HWND box, const std::function<bool()>& keep_running) {
    HWND outer = g_modal, focus_before = g_focus, active_before = g_active;
    g_modal = box;
    g_focus = box;
    // The box takes the keyboard without activating: the program's active
    // window keeps its activation and hears nothing of the box.
    note_focus_before(box);
    drv::set_input_focus(box);
    run_message_loop(keep_running);
    g_modal = outer;
    g_focus = focus_before;
    if (active_before && find(active_before)) drv::set_input_focus(active_before);
}

}  // namespace win

using namespace win;

LONG wndproc_address(WNDPROC proc) {
    for (std::size_t i = 0; i < g_procs.size(); ++i)
        if (g_procs[i] == proc) return kProcBase + LONG(i) * kProcStep;
    g_procs.push_back(proc);
    return kProcBase + LONG(g_procs.size() - 1) * kProcStep;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    Info* i = find(hwnd);
    if (!i || index != GWL_WNDPROC || !proc_at(value)) return 0;
    LONG previous = i->proc;
    i->proc = value;
    return previous;
}

LONG GetWindowLongA(HWND hwnd, int index) {
    Info* i = find(hwnd);
    return i && index == GWL_WNDPROC ? i->proc : 0;
}

LRESULT CallWindowProcA(LONG prev, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC p = proc_at(prev);
    return p ? p(hwnd, msg, wp, lp) : 0;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return dispatch({hwnd, msg, wp, lp}); }

HWND FindWindowA(const char*, const char* window_name) {
    require_display();
    if (!window_name) return 0;
    return drv::find_top_level(window_name);
}

HWND SetParent(HWND child, HWND new_parent) {
    Info* i = find(child);
    if (!i) return 0;
    if (new_parent && !find(new_parent) && !drv::exists(new_parent)) return 0;
    HWND old = i->parent;
    if (!drv::reparent(child, new_parent, i->x, i->y)) return 0;
    i = find(child);
    if (!i) return 0;
    i->parent = new_parent;
    if (i->visible) drv::map(child);
    return old;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!g_started || !rect) return FALSE;
    int w = 0, h = 0;
    if (Info* i = find(hwnd)) {
        w = i->width;
        h = i->height;
    } else if (!drv::client_size(hwnd, &w, &h)) {
        return FALSE;
    }
    *rect = RECT{0, 0, w, h};
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    if (!g_started || hwnd == 0) return FALSE;
    return drv::exists(hwnd) ? TRUE : FALSE;
}

HWND GetActiveWindow() {
    if (!g_started) return 0;
    return own_top_level_with_focus();
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    Info* i = find(hwnd);
    if (!i) return FALSE;
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
        int nx = flags & SWP_NOMOVE ? i->x : x, ny = flags & SWP_NOMOVE ? i->y : y;
        int nw = flags & SWP_NOSIZE ? i->width : cx, nh = flags & SWP_NOSIZE ? i->height : cy;
        move_window(hwnd, nx, ny, nw, nh);
    }
    if (flags & SWP_SHOWWINDOW) show_window(hwnd, true);
    if (insert_after == HWND_TOPMOST && i->parent == 0) drv::raise_topmost(hwnd);
    if (!(flags & SWP_NOACTIVATE) && i->parent == 0) activate(hwnd);
    return TRUE;
}

int ShowCursor(BOOL show) {
    g_cursor_count += show ? 1 : -1;
    if (g_started) {
        for (auto& [h, info] : g_windows)
            if (info.parent == 0) apply_cursor(h);
    }
    return g_cursor_count;
}

BOOL GetCursorPos(POINT* p) {
    if (!g_started || !p) return FALSE;
    int x, y;
    if (!drv::pointer_position(&x, &y)) return FALSE;
    p->x = x;
    p->y = y;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    if (!g_started) return FALSE;
    drv::warp_pointer(x, y);
    return TRUE;
}

UINT win_set_timer(UINT period_ms, TimerCallback cb) {
    UINT id = g_next_timer++;
    if (period_ms < 10) period_ms = 10;
    g_timers[id] = Timer{period_ms, std::chrono::steady_clock::now() + std::chrono::milliseconds(period_ms),
                         std::move(cb), true};
    return id;
}

void win_kill_timer(UINT id) {
    auto it = g_timers.find(id);
    if (it != g_timers.end()) it->second.alive = false;
}

UINT GetSystemDirectoryA(char* buffer, UINT size) {
    static const char kDir[] = "C:\\Windows\\System32";
    UINT n = UINT(sizeof kDir - 1);
    if (!buffer || size <= n) return n + 1;
    std::memcpy(buffer, kDir, n + 1);
    return n;
}
