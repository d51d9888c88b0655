#include "shell/frm_ayarlar.h"

#include "assets.h"
#include "common/caption.h"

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
    auto icon_blob = assets::icon();
    icon = forms::decode_picture(icon_blob.data, icon_blob.size);
    store(0, 0, 9750, 3615);  // client area
    Picture1.border = forms::BoxBorder::FixedSingle;
    Picture1.back_colour = forms::kWindowBackground;
    Picture1.store(0, 0, 9735, 3615, true);
    auto help = assets::help_chart();
    Picture1.picture = forms::decode_picture(help.data, help.size);
}

}  // namespace shell
