// Lighting modes: F3 switches lighting off; F4 to F8 switch it on with their
// colours for light 0; F8 also sets a material and render state. The state
// accumulates; each command redraws once.
#include <GL/gl.h>

#include "viewer/form1.h"

namespace viewer {

namespace {
struct LightColours {
    float ambient[4], diffuse[4], specular[4];
};

// Writes each colour into one vector over what the previous one left there,
// as the colours reach OpenGL.
void set_light0(const LightColours& c) {
    float colour[4] = {0, 0, 0, 0};
    auto write = [&](const float* v) {
        for (int i = 0; i < 4; ++i) colour[i] = v[i];
    };
    write(c.ambient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
    write(c.diffuse);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    write(c.specular);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
}

void lights_on() {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
}
}  // namespace

void Form1::lighting_off() {
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    set_light0({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    otoc();
    Pohled();
}

void Form1::lighting_mode(std::int16_t key_code) {
    static const LightColours kF4{{0, 11, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 0}};
    static const LightColours kF5{{11, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 0, 0}};
    static const LightColours kF6{{0, 0, 25, 5}, {0, 0, 100, 5}, {0, 0, 0, 5}};
    static const LightColours kF7{{25, 52, 55, 255}, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}};
    static const LightColours kF8{{0, 0, 0.8f, 0}, {0, 0, 0.8f, 0}, {0, 0, 0.8f, 0}};
    lights_on();
    switch (key_code) {
        case 115: set_light0(kF4); break;
        case 116: set_light0(kF5); break;
        case 117: set_light0(kF6); break;
        case 118: set_light0(kF7); break;
        case 119: {
            set_light0(kF8);
            const float material[4] = {0, 1, 2, 3};
            glMaterialfv(GL_FRONT, GL_AMBIENT, material);
            glEnable(GL_COLOR_MATERIAL);
            glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
            const float shininess = 128.0f;
            glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
            glEnable(GL_TEXTURE_2D);
            glPolygonMode(GL_FRONT, GL_FILL);
            glShadeModel(GL_FLAT);
            glEnable(GL_NORMALIZE);
            glEnable(GL_LINE_SMOOTH);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
            glLineWidth(0.5f);
            break;
        }
        default: return;
    }
    otoc();
    Pohled();
}

}  // namespace viewer
