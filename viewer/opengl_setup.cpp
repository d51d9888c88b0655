// OpenGL on the drawing surface: pixel format, context, fixed state, texture.
#include <GL/gl.h>

#include "forms/forms.h"
#include "gl/wgl.h"
#include "viewer/form1.h"
#include "viewer/gl_inicializace.h"

namespace viewer {

namespace {
// The number the set-up's failure message asks the user to call.
constexpr const char* kSupportTelephone = "0 (212) 555 00 00";
}  // namespace

void Form1::opengl_ayarlar1() {
    try {
        if (zoom_scale == 0) zoom_scale = 0.6f;
        rot_x = 0;
        rot_y = 0;
        rot_z = 0;
        gl_ready = 1;
        frame_drawn = 0;
        set_pixel_format(Picture1.hDC());
        HGLRC context = wglCreateContext(Picture1.hDC());
        wglMakeCurrent(Picture1.hDC(), context);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glShadeModel(GL_FLAT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        LoadGLTextures();
    } catch (const std::exception&) {
        std::string text = std::string("Hata Oluştu - ") + kSupportTelephone + " Telefona bildire bildirebilirsiniz?";
        MessageBoxA(0, text.c_str(), forms::App::Title.c_str(), MB_OK);
        forms::End();
    }
}

}  // namespace viewer
