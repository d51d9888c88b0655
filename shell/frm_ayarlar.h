// FrmAyarlar: the help dialog of "/C", a fixed dialog that carries only the
// key chart. It has no code of its own.
#pragma once
#include "forms/forms.h"

namespace shell {

class FrmAyarlar : public forms::Form {
public:
    static FrmAyarlar& instance();
    FrmAyarlar();
    forms::PictureBox Picture1;
};

}  // namespace shell
