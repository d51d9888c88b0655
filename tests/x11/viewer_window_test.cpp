// The viewer as "/S" starts it: its window and drawing surface, the quality
// notice, the scratch files of the texture, the first frame of the panorama,
// and the fatal-error box when OpenGL is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets.h"
#include "common/caption.h"
#include "forms/picture.h"
#include "test_support.h"
// Xlib after the rest: its macros (None, Bool, ...) clash with their names.
#include "xvfb.h"
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using testx::Program;
using testx::Xvfb;

namespace {

const std::string kFatalTitle = std::string("Fatal Error In ") + kApplicationTitle;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};
Geometry geometry(Display* d, Window w) {
    Geometry g;
    if (w) testx::window_geometry(d, w, &g.x, &g.y, &g.width, &g.height, &g.mapped);
    return g;
}

using testx::mapped_children;
using testx::wait_for_viewer;
using testsupport::tree_of;

// Start-up is over once the form's resize, which follows its mapping, has
// stretched Picture1 over it and centred the one notice that shows.
struct Layout {
    Window picture1 = 0;
    std::vector<testx::Child> notices;  // Picture1's mapped children
};
Layout wait_for_layout(Display* d, Window form, int width, int height) {
    Layout l;
    testx::wait_until(
        [&] {
            l.picture1 = testx::drawing_surface(d, form, width, height);  // Picture1
            l.notices = l.picture1 ? mapped_children(d, l.picture1) : std::vector<testx::Child>{};
            return l.notices.size() == 1 && l.notices[0].x == width / 2 - 305 && l.notices[0].y == height / 2 - 40;
        },
        5s);
    return l;
}

forms::Picture embedded(assets::Blob b) { return forms::decode_picture(b.data, b.size); }

// How far a grab of a notice box is from the picture drawn in it, over the
// part of the picture that no border can cover (see picture_difference).
double difference(const testx::Grab& g, const forms::Picture& p) {
    if (g.width != p.width || g.height != p.height) return 1e9;
    const int margin = 4;
    return testx::picture_difference(g, p, 0, 0, p.width - margin, p.height - margin);
}

bool background(testx::Rgb c) {
    return (c.r == 0 && c.g == 0 && c.b == 0) || (c.r == 255 && c.g == 255 && c.b == 255);
}

class ViewerWindow : public ::testing::TestWithParam<std::pair<int, int>> {};

}  // namespace

TEST_P(ViewerWindow, CoversTheScreenAndShowsTheMediumNoticeUntilTimer2) {
    const auto [sw, sh] = GetParam();
    Xvfb x(sw, sh);
    Display* d = x.dpy();
    Program p(x, {"/S"});
    Window form = wait_for_viewer(d, p);
    ASSERT_NE(form, Window(0)) << p.stderr_text();
    Geometry fg = geometry(d, form);
    EXPECT_EQ(fg.x, 0);
    EXPECT_EQ(fg.y, 0);

    // Start-up is over: the texture's scratch directory and file are gone.
    std::vector<std::string> left_over;
    for (auto& entry : std::filesystem::recursive_directory_iterator(p.drive_c())) {
        std::string name = entry.path().filename().string();
        if (name == "tarvesk" || name == "panorama.com") left_over.push_back(entry.path().string());
    }
    EXPECT_TRUE(left_over.empty()) << left_over.front();

    // Picture1, the drawing surface, covers the whole window, and exactly
    // one notice shows, centred on it: the medium-quality one.
    Layout layout = wait_for_layout(d, form, sw, sh);
    ASSERT_NE(layout.picture1, Window(0)) << "no mapped child covers the window";
    const std::vector<testx::Child>& shown = layout.notices;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].x, sw / 2 - 305);
    EXPECT_EQ(shown[0].y, sh / 2 - 40);
    EXPECT_EQ(shown[0].width, 610);
    EXPECT_EQ(shown[0].height, 80);
    forms::Picture medium = embedded(assets::notice_medium()), low = embedded(assets::notice_low());
    double to_medium = 1e9, to_low = 1e9;
    testx::wait_until(
        [&] {
            testx::Grab g = testx::grab_window(d, shown[0].id);
            to_medium = difference(g, medium);
            to_low = difference(g, low);
            return to_medium < 4;
        },
        3s);
    EXPECT_LT(to_medium, 4) << "the medium notice is not what shows";
    EXPECT_GT(to_low, to_medium + 4);

    // Timer2's tick hides it, about five seconds after the start.
    EXPECT_TRUE(testx::wait_until([&] { return mapped_children(d, layout.picture1).empty(); }, 10s));
    EXPECT_TRUE(p.running()) << p.stderr_text();
}

namespace {
// A private folder to stand for drive C: and another one elsewhere, removed
// again with everything planted in them.
struct PrivateDirs {
    std::filesystem::path drive{testsupport::make_private_dir("drive")};
    std::filesystem::path elsewhere{testsupport::make_private_dir("elsewhere")};
    ~PrivateDirs() {
        std::error_code ignored;
        std::filesystem::remove_all(drive, ignored);
        std::filesystem::remove_all(elsewhere, ignored);
    }
};
}  // namespace

TEST(ViewerWindow, ShowsTheNoticeWhenTheScratchFolderIsUnusable) {
    // Something other than a folder where the scratch folder belongs: the
    // picture cannot be saved, yet the notice shows and the viewer runs (its
    // sphere just has no picture on it), and what was there is left alone,
    // down to the files a link points to.
    const struct {
        const char* what;
        void (*plant)(const std::filesystem::path& at, const std::filesystem::path& elsewhere);
    } cases[] = {
        {"a plain file",
         [](const std::filesystem::path& at, const std::filesystem::path&) { std::ofstream(at) << "not a folder"; }},
        {"a link to a folder holding files",
         [](const std::filesystem::path& at, const std::filesystem::path& elsewhere) {
             std::filesystem::create_directory_symlink(elsewhere, at);
         }},
    };
    Xvfb x;
    Display* d = x.dpy();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PrivateDirs dirs;
        const std::filesystem::path &drive = dirs.drive, &elsewhere = dirs.elsewhere;
        std::ofstream(elsewhere / "panorama.com") << "a file named like the scratch file";
        std::ofstream(elsewhere / "kept") << "another file";
        c.plant(drive / "tarvesk", elsewhere);
        const auto drive_before = tree_of(drive), elsewhere_before = tree_of(elsewhere);
        {
            Program p(x, {"/S"}, {"ORVANDEL_DRIVE_C=" + drive.string()});
            Window form = wait_for_viewer(d, p);
            EXPECT_NE(form, Window(0)) << p.stderr_text();
            if (form) {
                Layout layout = wait_for_layout(d, form, 1024, 768);
                EXPECT_EQ(layout.notices.size(), 1u);
                EXPECT_TRUE(p.running()) << p.stderr_text();
            }
            // What is planted below drive C:'s folder is no fault of the
            // folder: nothing names it.
            EXPECT_EQ(p.stderr_text().find("drive C's folder"), std::string::npos) << p.stderr_text();
        }
        EXPECT_EQ(tree_of(drive), drive_before);
        EXPECT_EQ(tree_of(elsewhere), elsewhere_before);
    }
}

// Another process of the user keeps planting something at the scratch
// file's name while the texture loads. The picture goes nowhere but into a
// file the load made itself; what is planted is never written through and
// never waited on, and the viewer still ends on SIGTERM.
TEST(ViewerWindow, AScratchNameTakenDuringTheLoadIsNeitherWrittenThroughNorWaitedOn) {
    enum Plant { HardLink, SymbolicLink, Fifo };
    const struct {
        const char* what;
        Plant plant;
    } cases[] = {{"hard links", HardLink}, {"symbolic links", SymbolicLink}, {"FIFOs", Fifo}};
    Xvfb x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PrivateDirs dirs;
        const std::filesystem::path &drive = dirs.drive, &elsewhere = dirs.elsewhere;
        const std::string precious = (elsewhere / "precious").string();
        const std::string folder = (drive / "tarvesk").string(), name = folder + "/panorama.com";
        const std::string own = "the user's own file";
        std::ofstream(precious) << own;

        std::atomic<bool> racing{true};
        std::thread racer([&] {
            while (racing) {
                ::mkdir(folder.c_str(), 0700);
                if (c.plant == HardLink) ::link(precious.c_str(), name.c_str());
                if (c.plant == SymbolicLink) ::symlink(precious.c_str(), name.c_str());
                if (c.plant == Fifo) ::mkfifo(name.c_str(), 0600);
                std::this_thread::yield();
            }
        });
        {
            Program p(x, {"/S"}, {"ORVANDEL_DRIVE_C=" + drive.string()});
            EXPECT_NE(wait_for_viewer(x.dpy(), p), Window(0)) << p.stderr_text();
            ::kill(p.pid(), SIGTERM);
            EXPECT_TRUE(p.wait_exit(10s)) << "still running after SIGTERM";
            EXPECT_EQ(p.end_signal(), SIGTERM) << p.stderr_text();
        }
        racing = false;
        racer.join();
        const std::string now = testsupport::read_host_file(precious);
        EXPECT_TRUE(now == own) << "the planted file now holds " << now.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, ViewerWindow,
                         ::testing::Values(std::pair{1024, 768}, std::pair{1280, 1024}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

namespace {

// What the start frame should show: eye at (0, 0, 18) looking at the origin,
// vertical view angle 100 degrees, the sphere (radius 8000 scaled by 0.6)
// round the origin, and the photo mapped with s along the longitude from +x
// toward +z and t from the south pole (t = 0, the photo's bottom row) up.
// The other ways of reading the photo are the faults the test must tell
// apart: upside down and mirrored.
enum class Reading { AsDrawn, UpsideDown, Mirrored };

struct StartView {
    int width, height;
    const forms::Picture* photo;

    // The texture coordinate seen at a screen pixel.
    void tex_at(double px, double py, double* s, double* t) const {
        const double kPi = 3.14159265358979323846;
        double tan_half = std::tan(50.0 * kPi / 180);
        double aspect = double(width) / height;
        double nx = 2 * (px + 0.5) / width - 1, ny = 1 - 2 * (py + 0.5) / height;
        double dx = nx * tan_half * aspect, dy = ny * tan_half, dz = -1;
        double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= len, dy /= len, dz /= len;
        // Ray from (0, 0, 18) to the sphere of radius 4800.
        const double ez = 18, r = 4800;
        double b = ez * dz, c = ez * ez - r * r;
        double k = -b + std::sqrt(b * b - c);
        double x = k * dx, y = k * dy, z = ez + k * dz;
        double theta = std::atan2(z, x);
        if (theta < 0) theta += 2 * kPi;
        *s = theta / (2 * kPi);
        *t = std::asin(std::clamp(y / r, -1.0, 1.0)) / kPi + 0.5;
    }

    testx::Rgb photo_at(double s, double t, Reading how) const {
        if (how == Reading::Mirrored) s = 1 - s;
        if (how == Reading::UpsideDown) t = 1 - t;
        int col = std::clamp(int(s * photo->width), 0, photo->width - 1);
        int row = std::clamp(int((1 - t) * photo->height), 0, photo->height - 1);
        const std::uint8_t* p = photo->rgb.data() + (std::size_t(row) * photo->width + col) * 3;
        return {p[0], p[1], p[2]};
    }

    // Mean colour the screen should show over a square patch.
    std::array<double, 3> expected_mean(int x0, int y0, int size, Reading how) const {
        std::array<double, 3> sum{};
        int n = 0;
        for (int y = y0; y < y0 + size; y += 2)
            for (int x = x0; x < x0 + size; x += 2) {
                double s, t;
                tex_at(x, y, &s, &t);
                testx::Rgb c = photo_at(s, t, how);
                sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                ++n;
            }
        for (double& v : sum) v /= n;
        return sum;
    }
};

std::array<double, 3> grabbed_mean(const testx::Grab& g, int x0, int y0, int size) {
    std::array<double, 3> sum{};
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x) {
            testx::Rgb c = g.at(x, y);
            sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
        }
    for (double& v : sum) v /= double(size) * size;
    return sum;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
    ma /= double(a.size()), mb /= double(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

double luminance(const std::array<double, 3>& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

}  // namespace

TEST(ViewerFrame, StartFrameShowsThePanoramaUprightAndNotMirrored) {
    const int sw = 1024, sh = 768;
    forms::Picture photo = embedded(assets::panorama_large());
    ASSERT_EQ(photo.width, 2048);
    ASSERT_EQ(photo.height, 2048);
    StartView view{sw, sh, &photo};
    double s, t;
    view.tex_at(sw / 2.0 - 0.5, sh / 2.0 - 0.5, &s, &t);
    ASSERT_NEAR(s, 0.75, 1e-3);
    ASSERT_NEAR(t, 0.5, 1e-3);

    Xvfb x(sw, sh);
    Display* d = x.dpy();
    Program p(x, {"/S"});
    Window form = wait_for_viewer(d, p);
    ASSERT_NE(form, Window(0)) << p.stderr_text();
    ASSERT_EQ(wait_for_layout(d, form, sw, sh).notices.size(), 1u);
    // The tour leaves the view alone for its first 250 ticks (2.5 s); grab as
    // soon as the frame is there and settled (the notice's move uncovers parts
    // of the surface that are drawn again after it). The notice covers the
    // centre, so look above and below it.
    const int probes[][2] = {{sw / 2, sh / 4}, {sw / 2, 3 * sh / 4}, {sw / 8, sh / 8}, {7 * sw / 8, 7 * sh / 8}};
    testx::Grab g, previous;
    ASSERT_TRUE(testx::wait_until([&] {
        previous = std::move(g);
        g = testx::grab_screen(d);
        if (g.width != sw || g.height != sh) return false;
        for (auto& pr : probes)
            if (background(g.at(pr[0], pr[1]))) return false;
        return g.rgb == previous.rgb;
    })) << "no settled frame";

    // Patches on a grid, clear of the notice (centre 610 x 80) with a margin.
    const int patch = 24;
    auto clear_of_notice = [&](int px, int py) {
        int nx0 = sw / 2 - 305 - 8, nx1 = sw / 2 + 305 + 8, ny0 = sh / 2 - 40 - 8, ny1 = sh / 2 + 40 + 8;
        return px + patch <= nx0 || px >= nx1 || py + patch <= ny0 || py >= ny1;
    };
    std::vector<double> seen, as_drawn, upside_down, mirrored;
    for (int py = 8; py + patch <= sh - 8; py += 40)
        for (int px = 8; px + patch <= sw - 8; px += 40) {
            if (!clear_of_notice(px, py)) continue;
            auto push = [](std::vector<double>& v, const std::array<double, 3>& c) {
                v.insert(v.end(), c.begin(), c.end());
            };
            push(seen, grabbed_mean(g, px, py, patch));
            push(as_drawn, view.expected_mean(px, py, patch, Reading::AsDrawn));
            push(upside_down, view.expected_mean(px, py, patch, Reading::UpsideDown));
            push(mirrored, view.expected_mean(px, py, patch, Reading::Mirrored));
        }
    double c_drawn = correlation(seen, as_drawn), c_upside = correlation(seen, upside_down),
           c_mirror = correlation(seen, mirrored);
    EXPECT_GT(c_drawn, 0.8) << "the frame does not look like the panorama from the start view";
    EXPECT_GT(c_drawn, c_upside + 0.3) << "upside down fits " << c_upside << ", as drawn " << c_drawn;
    EXPECT_GT(c_drawn, c_mirror + 0.3) << "mirrored fits " << c_mirror << ", as drawn " << c_drawn;

    // Upright in plain terms: the top of the screen is the bright sky of the
    // photo's upper rows, the bottom is the darker ground.
    auto band = [&](int y0, int y1, bool expected) {
        std::array<double, 3> sum{};
        int n = 0;
        for (int y = y0; y < y1; y += 16)
            for (int px = 0; px + 16 <= sw; px += 32) {
                auto c = expected ? view.expected_mean(px, y, 16, Reading::AsDrawn) : grabbed_mean(g, px, y, 16);
                for (int k = 0; k < 3; ++k) sum[k] += c[k];
                ++n;
            }
        for (double& v : sum) v /= n;
        return luminance(sum);
    };
    double top = band(16, 112, false), bottom = band(sh - 112, sh - 16, false);
    double top_expected = band(16, 112, true), bottom_expected = band(sh - 112, sh - 16, true);
    ASSERT_GT(top_expected, bottom_expected + 30) << "the photo's sky should be brighter than its ground";
    EXPECT_GT(top, bottom + 30) << "top " << top << ", bottom " << bottom;
}

TEST(FatalError, WithoutOpenGlOneBoxExplainsAndClosingItEndsTheProgram) {
    Xvfb x(1024, 768, 24, {"-extension", "GLX"});
    Display* d = x.dpy();
    Program p(x, {"/S"});
    Window box = 0;
    ASSERT_TRUE(testx::wait_until([&] {
        box = testx::find_window(d, kFatalTitle);
        return (box && geometry(d, box).mapped) || !p.running();
    })) << p.stderr_text();
    ASSERT_TRUE(box && geometry(d, box).mapped) << p.stderr_text();
    EXPECT_NE(p.stderr_text().find("Fatal Error: Could not retrieve pixel format!"), std::string::npos)
        << p.stderr_text();

    // Only the box: no second box, and the viewer's window never shows.
    int boxes = 0;
    bool viewer_mapped = false;
    for (const testx::Child& top : testx::children(d, DefaultRootWindow(d))) {
        XTextProperty prop{};
        std::string title;
        char** list = nullptr;
        int count = 0;
        if (XGetWMName(d, top.id, &prop) && prop.value) {
            if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= 0 && count > 0) title = list[0];
            if (list) XFreeStringList(list);
            XFree(prop.value);
        }
        if (title == kFatalTitle) ++boxes;
        if (title == kMainCaption && geometry(d, top.id).mapped) viewer_mapped = true;
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(viewer_mapped);
    EXPECT_TRUE(p.running()) << "the box should wait for the user";

    testx::send_close_request(d, box);
    ASSERT_TRUE(p.wait_exit(10s));
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
    std::string err = p.stderr_text();
    EXPECT_EQ(err.find("Fatal Error: Could not retrieve pixel format!"),
              err.rfind("Fatal Error: Could not retrieve pixel format!"))
        << "reported more than once:\n" << err;
}
