// The panorama sphere: 32 bands of quad strips with 65 columns each, seen
// from inside, with an equirectangular texture mapping. Its geometry is
// emitted through a small sink so that it can be checked without OpenGL.
#pragma once

namespace viewer {

struct SphereSink {
    virtual ~SphereSink() = default;
    virtual void begin_strip() = 0;                       // glBegin(GL_QUAD_STRIP)
    virtual void colour(float r, float g, float b) = 0;   // glColor3f
    virtual void tex_coord(float s, float t) = 0;         // glTexCoord2f
    virtual void vertex(float x, float y, float z) = 0;   // glVertex3f
    virtual void end_strip() = 0;                         // glEnd
};

void emit_sphere(SphereSink& sink);

}  // namespace viewer
