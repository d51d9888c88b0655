/*
 * Builds the single help dialog shown for "/C": a fixed, centred, white form measured in twips,
 * whose one bordered picture box fills the client area with the embedded key chart. instance()
 * builds it on first use and returns that same object afterwards.
 */
#include "shell/frm_ayarlar.h"

#include "common/caption.h"
#include "common/embedded_picture.h"

namespace shell {

FrmAyarlar& FrmAyarlar::instance() {
    static FrmAyarlar form;
    return form;
}

FrmAyarlar::FrmAyarlar() : forms::Form("FrmAyarlar"), Picture1(*this, nullptr, "Picture1") {
    caption = kMainCaption;
    border = forms::FormBorder::FixedSingle;
    centred = true;
    scale = forms::ScaleMode::Twips;
    back_colour = {255, 255, 255};
    icon = embedded_picture(assets::icon());
    store(0, 0, 9750, 3615);  // client area
    Picture1.border = forms::BoxBorder::FixedSingle;
    Picture1.back_colour = forms::kWindowBackground;
    Picture1.store(0, 0, 9735, 3615, true);
    Picture1.picture = embedded_picture(assets::help_chart());
}

}  // namespace shell
