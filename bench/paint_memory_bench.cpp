// How much the resident size grows with full paints of the viewer: Form1 is
// shown on a private Xvfb and Page Down / Page Up are pressed in turn, each
// press running the paint handler twice (list 1 recompiled both times).
// Prints the growth of the resident size and of the bytes in use on the heap
// per 10,000 paints, after a warm-up.
// Run: build/bench/paint_memory_bench [presses]   (default 15000 presses)
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gl/wgl.h"

// Xlib last: its macros (None, Bool, ...) must not meet the headers above.
#include "live_viewer.h"

namespace {

long resident_kb() {
    long pages = 0, resident = -1;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Page Down then Page Up: two presses, four full paints, the view as before.
std::uint64_t press_pairs(viewer::Form1& form, long pairs) {
    std::uint64_t before = swap_count();
    for (long i = 0; i < pairs; ++i) {
        std::int16_t down = 34, up = 33;
        form.key_isle(down);
        form.key_isle(up);
    }
    return swap_count() - before;
}

}  // namespace

int main(int argc, char** argv) {
    long presses = argc > 1 ? std::atol(argv[1]) : 15000;
    if (presses < 2) presses = 2;

    testx::LiveViewer viewer(640, 480);
    viewer::Form1& form = viewer.form();

    press_pairs(form, 1000);  // warm-up: the allocator and the driver settle
    long before = resident_kb();
    double heap_before = double(mallinfo2().uordblks);
    std::uint64_t paints = press_pairs(form, presses / 2);
    long after = resident_kb();
    double heap_growth = double(mallinfo2().uordblks) - heap_before;

    double n = double(paints);
    std::printf("%ld presses, %llu paints: resident %ld kB -> %ld kB, %.0f kB per 10,000 paints (%.0f bytes per "
                "paint); heap in use %.0f kB per 10,000 paints (%.0f bytes per paint)\n",
                presses / 2 * 2, static_cast<unsigned long long>(paints), before, after,
                double(after - before) * 10000.0 / n, double(after - before) * 1024.0 / n,
                heap_growth * 10000.0 / 1024.0 / n, heap_growth / n);
    return 0;
}
