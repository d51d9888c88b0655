// FrmÖnizleme: the hidden preview form. Its title panel is moved into the
// host's preview window and watched there until the host closes it or goes.
#pragma once
#include "forms/forms.h"

namespace shell {

class FrmÖnizleme : public forms::Form {
public:
    static FrmÖnizleme& instance();
    FrmÖnizleme();

    forms::Timer Timer1;
    forms::PictureBox Picture1;
    forms::Label Label1_0, Label1_1, Label1_3, Label1_5, Label1_4;
    forms::Label Label1_2;

    void Form_Load() override;
    void Form_Unload(std::int16_t& cancel) override;
    void Timer1_Timer();
};

}  // namespace shell
