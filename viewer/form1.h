// Form1: the viewer's full-screen window, its controls, the view state and
// the methods that draw and steer the panorama. The methods live in the
// files named after what they do: form1.cpp (window and lifecycle),
// opengl_setup.cpp, textures.cpp, sphere.cpp, view.cpp, mouse_look.cpp,
// keys.cpp, lighting.cpp and tour.cpp.
#pragma once
#include <cstdint>
#include <vector>

#include "forms/forms.h"

namespace viewer {

class Form1 : public forms::Form {
public:
    static Form1& instance();

    Form1();

    // Controls, in stacking order (topmost first among siblings).
    forms::Timer Timer1;
    forms::PictureBox Picture2;
    forms::PictureBox Picture1;
    forms::Timer Timer2;
    forms::PictureBox Foto_Orta_Mesaj;
    forms::PictureBox Foto_Dusuk_Mesaj;
    forms::PictureBox Foto_Kucuk;
    forms::PictureBox Foto_Buyuk;
    forms::Label Label1;

    // View state, in declaration order.
    std::int32_t view_angle = 0;
    std::vector<std::int32_t> texture_ids;
    float zoom_scale = 0;
    float rot_x = 0, rot_y = 0, rot_z = 0;
    std::uint8_t gl_ready = 0;
    std::uint8_t frame_drawn = 0;
    float eye_x = 0, eye_y = 0, eye_z = 0;
    float target_x = 0, target_y = 0, target_z = 0;
    // Tour count and mouse-look memory.
    std::int16_t tour_tick = 0;
    float last_mouse_x = 0, last_mouse_y = 0;

    // Events of the form.
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Activate() override;
    void Form_Deactivate() override;
    void Form_Unload(std::int16_t& cancel) override;
    void Form_Terminate() override;

    // The viewer's ordinary ending; does not return.
    [[noreturn]] void exit_sequence();
    // Copies the program file into the system directory as a screen saver.
    void ekran_koruyucu_yap();

    // OpenGL set-up and the texture.
    void opengl_ayarlar1();
    bool LoadGLTextures();
    void Timer2_Timer();

    // Drawing and transforms.
    void Picture1_Paint();
    void Objekt();
    void Pohled();
    void kamera();
    void otoc();
    void quick_redraw();

    // Input.
    void opengl_hareket(std::int32_t& x, std::int32_t& y);
    void mouse_move_handler();
    void scroll_move(std::int32_t wheel);
    void key_isle(std::int16_t& key_code);
    void show_help();
    void Timer1_Timer();

    // Lighting modes (F3 to F8).
    void lighting_off();
    void lighting_mode(std::int16_t key_code);
};

}  // namespace viewer
