// The panorama sphere's geometry, recorded through the sink instead of
// OpenGL: strip structure, poles, seam, texture mapping and winding.
#include "viewer/sphere.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

struct Vertex {
    double x, y, z;  // position
    double s, t;     // texture coordinate given just before it
};

struct Strip {
    std::vector<Vertex> vertices;  // as emitted: upper j, lower j, upper j+1, ...
    Vertex upper(int j) const { return vertices.at(std::size_t(2 * j)); }
    Vertex lower(int j) const { return vertices.at(std::size_t(2 * j + 1)); }
};

// Records the calls and checks their order as it goes: a strip opens, gets
// its colour once before any vertex, and every vertex has a texture
// coordinate of its own right before it.
struct Recorder : viewer::SphereSink {
    std::vector<Strip> strips;
    std::vector<std::string> errors;
    bool open = false;
    bool coloured = false;
    bool tex_pending = false;
    double s = 0, t = 0;
    std::array<float, 3> colour_seen{};

    void error(const std::string& e) { errors.push_back("strip " + std::to_string(strips.size()) + ": " + e); }

    void begin_strip() override {
        if (open) error("begin inside a strip");
        open = true;
        coloured = false;
        tex_pending = false;
        strips.emplace_back();
    }
    void colour(float r, float g, float b) override {
        if (!open) error("colour outside a strip");
        if (coloured) error("second colour");
        if (open && !strips.back().vertices.empty()) error("colour after a vertex");
        coloured = true;
        colour_seen = {r, g, b};
        if (r != 1 || g != 1 || b != 1) error("colour is not white");
    }
    void tex_coord(float ss, float tt) override {
        if (!open) error("tex coord outside a strip");
        if (tex_pending) error("two tex coords for one vertex");
        tex_pending = true;
        s = ss;
        t = tt;
    }
    void vertex(float x, float y, float z) override {
        if (!open) {
            error("vertex outside a strip");
            return;
        }
        if (!coloured) error("vertex before the colour");
        if (!tex_pending) error("vertex without its own tex coord");
        tex_pending = false;
        strips.back().vertices.push_back({x, y, z, s, t});
    }
    void end_strip() override {
        if (!open) error("end without begin");
        if (tex_pending) error("tex coord without a vertex");
        open = false;
    }
};

class Sphere : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rec = new Recorder;
        viewer::emit_sphere(*rec);
    }
    static void TearDownTestSuite() {
        delete rec;
        rec = nullptr;
    }
    static Recorder* rec;
};
Recorder* Sphere::rec = nullptr;

constexpr int kBands = 32;
constexpr int kColumns = 65;  // 0..64, the last one closes the seam
constexpr double kRadius = 8000;
constexpr double kPi = 3.14159265358979323846;

TEST_F(Sphere, ThirtyTwoWhiteStripsOf130Vertices) {
    EXPECT_TRUE(rec->errors.empty()) << rec->errors.front();
    EXPECT_FALSE(rec->open) << "last strip not ended";
    ASSERT_EQ(rec->strips.size(), std::size_t(kBands));
    for (const Strip& strip : rec->strips) EXPECT_EQ(strip.vertices.size(), std::size_t(2 * kColumns));
}

TEST_F(Sphere, VerticesLieOnTheSphereWithAnEquirectangularMapping) {
    ASSERT_EQ(rec->strips.size(), std::size_t(kBands));
    for (int i = 0; i < kBands; ++i) {
        const Strip& strip = rec->strips[std::size_t(i)];
        ASSERT_EQ(strip.vertices.size(), std::size_t(2 * kColumns));
        // Each strip starts with the upper vertex of column 0, on +x.
        Vertex first = strip.upper(0);
        EXPECT_GE(first.x, 0) << "band " << i;
        EXPECT_NEAR(first.z, 0, 1e-3) << "band " << i;
        EXPECT_FLOAT_EQ(float(first.s), 0.f);
        EXPECT_FLOAT_EQ(float(first.t), float(i + 1) / 32) << "band " << i;
        for (int j = 0; j < kColumns; ++j) {
            const double theta = 2 * kPi * j / 64;
            for (auto [v, band_edge] : {std::pair{strip.upper(j), i + 1}, std::pair{strip.lower(j), i}}) {
                SCOPED_TRACE("band " + std::to_string(i) + " column " + std::to_string(j));
                const double phi = 2 * kPi * band_edge / 64 - kPi / 2;
                EXPECT_NEAR(std::hypot(v.x, v.y, v.z), kRadius, 0.01);
                EXPECT_NEAR(v.y, kRadius * std::sin(phi), 0.01);
                // Longitude grows from +x toward +z (away from the poles,
                // where it has no meaning).
                if (std::hypot(v.x, v.z) > 1) {
                    double longitude = std::atan2(v.z, v.x);
                    if (longitude < -1e-6) longitude += 2 * kPi;
                    if (j == 64 && longitude < 1e-6) longitude += 2 * kPi;
                    EXPECT_NEAR(longitude, theta, 1e-5);
                }
                EXPECT_FLOAT_EQ(float(v.s), float(j) / 64);
                EXPECT_FLOAT_EQ(float(v.t), float(band_edge) / 32);
            }
        }
    }
}

TEST_F(Sphere, PolesSeamAndQuarterTurn) {
    ASSERT_EQ(rec->strips.size(), std::size_t(kBands));
    const Strip& bottom = rec->strips.front();
    const Strip& top = rec->strips.back();
    for (int j = 0; j < kColumns; ++j) {
        SCOPED_TRACE("column " + std::to_string(j));
        Vertex south = bottom.lower(j), north = top.upper(j);
        EXPECT_EQ(south.t, 0);
        EXPECT_NEAR(south.y, -kRadius, 1e-3);
        EXPECT_NEAR(south.x, 0, 1e-3);
        EXPECT_NEAR(south.z, 0, 1e-3);
        EXPECT_EQ(north.t, 1);
        EXPECT_NEAR(north.y, kRadius, 1e-3);
        EXPECT_NEAR(north.x, 0, 1e-3);
        EXPECT_NEAR(north.z, 0, 1e-3);
    }
    for (int i = 0; i < kBands; ++i) {
        SCOPED_TRACE("band " + std::to_string(i));
        const Strip& strip = rec->strips[std::size_t(i)];
        // Column 64 closes the seam where column 0 started, with s = 1.
        for (auto [first, last] :
             {std::pair{strip.upper(0), strip.upper(64)}, std::pair{strip.lower(0), strip.lower(64)}}) {
            EXPECT_NEAR(last.x, first.x, 0.01);
            EXPECT_NEAR(last.y, first.y, 0.01);
            EXPECT_NEAR(last.z, first.z, 0.01);
            EXPECT_EQ(first.s, 0);
            EXPECT_EQ(last.s, 1);
        }
        // A quarter turn (column 16) lies on +z, a quarter along the texture.
        Vertex q = strip.upper(16);
        EXPECT_NEAR(q.x, 0, 0.01);
        if (i != kBands - 1) {
            EXPECT_GT(q.z, 1);
        }
        EXPECT_EQ(q.s, 0.25f);
    }
}

TEST_F(Sphere, QuadsFaceTheCentre) {
    // Quad j of a strip is upper j, lower j, lower j+1, upper j+1. Its normal
    // (cross product of the diagonals, which also works for the pole quads
    // where two corners meet) points toward the centre: counter-clockwise
    // when seen from inside.
    ASSERT_EQ(rec->strips.size(), std::size_t(kBands));
    int checked = 0;
    for (int i = 0; i < kBands; ++i) {
        const Strip& strip = rec->strips[std::size_t(i)];
        for (int j = 0; j + 1 < kColumns; ++j) {
            Vertex a = strip.upper(j), b = strip.lower(j), c = strip.lower(j + 1), d = strip.upper(j + 1);
            double p[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
            double q[3] = {d.x - b.x, d.y - b.y, d.z - b.z};
            double n[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
            double centre[3] = {(a.x + b.x + c.x + d.x) / 4, (a.y + b.y + c.y + d.y) / 4, (a.z + b.z + c.z + d.z) / 4};
            double outward = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2];
            EXPECT_LT(outward, 0) << "band " << i << " quad " << j;
            ++checked;
        }
    }
    EXPECT_EQ(checked, kBands * 64);
}

}  // namespace
