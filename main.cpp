// The screen saver's entry point: the forms runtime opens the display and
// calls the start-up procedure with the screen-saver command line.
#include "common/caption.h"
#include "forms/forms.h"
#include "shell/ekran_koru_yordam.h"

int main(int argc, char** argv) {
    forms::App::Title = kApplicationTitle;
    return forms::run(argc, argv, EkranKoruYordam::Main);
}
