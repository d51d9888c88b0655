// View transforms: viewport and projection (Pohled, kamera), the model-view
// rebuild with a paint (otoc), and the quick redraw that replays list 1.
#include <GL/gl.h>
#include <GL/glu.h>

#include "failure.h"
#include "forms/conv.h"
#include "gl/wgl.h"
#include "viewer/form1.h"

namespace viewer {

// The projection is reset to identity before kamera multiplies onto it; without the reset, every
// call would stack another perspective and look-at.
void Form1::Pohled() {
    float w = Picture1.ScaleWidth();
    float h = Picture1.ScaleHeight();
    glViewport(0, 0, forms::CLng(w), forms::CLng(h));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    kamera();
}

void Form1::kamera() {
    double w = Picture1.ScaleWidth();
    double h = Picture1.ScaleHeight();
    // A zero height fails here, before gluPerspective would divide by it.
    if (h == 0) forms::fail(forms::kDivisionByZero, "Division by zero");
    // Sphere vertices lie 8000 units out, and the default zoom_scale of 0.6 brings them to 4800,
    // well inside the far plane of 100000.
    gluPerspective(double(view_angle), w / h, 1, 100000);
    gluLookAt(eye_x, eye_y, eye_z, target_x, target_y, target_z, 0, 1, 0);
}

// Each step is guarded on its own, so a failed step is skipped and the rest still run. The final
// paint re-records list 1.
void Form1::otoc() {
    using forms::skip_on_failure;
    skip_on_failure([] {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    });
    skip_on_failure([this] { glRotatef(rot_x, 1, 0, 0); });
    skip_on_failure([this] { glRotatef(rot_y, 0, 1, 0); });
    skip_on_failure([this] { glRotatef(rot_z, 0, 0, 1); });
    skip_on_failure([this] { glScalef(zoom_scale, zoom_scale, zoom_scale); });
    skip_on_failure([this] { Picture1_Paint(); });
}

// Same transform as otoc but unguarded, and it replays list 1 instead of re-emitting the sphere,
// so a paint must have recorded that list first.
void Form1::quick_redraw() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(rot_x, 1, 0, 0);
    glRotatef(rot_y, 0, 1, 0);
    glRotatef(rot_z, 0, 0, 1);
    glScalef(zoom_scale, zoom_scale, zoom_scale);
    glCallList(1);
    frame_drawn = 1;
    SwapBuffers(Picture1.hDC());
}

}  // namespace viewer
