// Frame drawing: the paint handler records display list 1 (the clear and the
// sphere) while executing it; Objekt emits the sphere.
#include "viewer/sphere.h"

#include <GL/gl.h>

#include <cmath>

#include "failure.h"
#include "gl/wgl.h"
#include "viewer/form1.h"

namespace viewer {

namespace {
constexpr double kPi = 3.14159265358979;  // every angle of the sphere derives from this value
constexpr int kSlices = 64;
constexpr double kRadius = 80;
constexpr double kVertexScale = 100;
constexpr double kCentreX = 0, kCentreY = 0, kCentreZ = 0;

// Each call is a step of its own: one that fails is skipped and the sphere goes on.
struct GlSink : SphereSink {
    void begin_strip() override {
        forms::skip_on_failure([] { glBegin(GL_QUAD_STRIP); });
    }
    void colour(float r, float g, float b) override {
        forms::skip_on_failure([&] { glColor3f(r, g, b); });
    }
    void tex_coord(float s, float t) override {
        forms::skip_on_failure([&] { glTexCoord2f(s, t); });
    }
    void vertex(float x, float y, float z) override {
        forms::skip_on_failure([&] { glVertex3f(x, y, z); });
    }
    void end_strip() override {
        forms::skip_on_failure([] { glEnd(); });
    }
};
}  // namespace

void emit_sphere(SphereSink& sink) {
    const double two_pi = 2 * kPi;
    const double half_pi = kPi / 2;
    const double n = kSlices;
    const double r = kRadius;
    const double band_bound = n / 2 - two_pi / n;  // 31.90..., compared as it stands
    for (int i = 0; double(i) <= band_bound; ++i) {
        const double phi_lo = (i * two_pi) / n - half_pi;
        const double phi_hi = ((i + 1) * two_pi) / n - half_pi;
        sink.begin_strip();
        sink.colour(1, 1, 1);
        for (int j = 0; j <= kSlices; ++j) {
            const double theta = (j * two_pi) / n;
            auto emit = [&](double phi, double t) {
                double x = r * (std::cos(phi) * std::cos(theta)) + kCentreX;
                double y = r * std::sin(phi) + kCentreY;
                double z = r * (std::cos(phi) * std::sin(theta)) + kCentreZ;
                sink.tex_coord(float(j / n), float(t));
                sink.vertex(float(kVertexScale * x), float(kVertexScale * y), float(kVertexScale * z));
            };
            emit(phi_hi, (2.0 * (i + 1)) / n);
            emit(phi_lo, (2.0 * i) / n);
        }
        sink.end_strip();
    }
}

void Form1::Objekt() {
    GlSink sink;
    emit_sphere(sink);
}

void Form1::Picture1_Paint() {
    using forms::skip_on_failure;
    skip_on_failure([] { glNewList(1, GL_COMPILE_AND_EXECUTE); });
    skip_on_failure([] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
    skip_on_failure([this] { Objekt(); });
    skip_on_failure([] { glEndList(); });
    frame_drawn = 1;
    skip_on_failure([this] { SwapBuffers(Picture1.hDC()); });
}

}  // namespace viewer
