// The panorama texture: the picture that suits the OpenGL implementation is
// written to a BMP scratch file, read back and uploaded; the notice picture
// that goes with the choice shows until Timer2's one tick.
#include <GL/gl.h>

#include <vector>

#include "failure.h"
#include "forms/files.h"
#include "forms/picture.h"
#include "viewer/bmp_readback.h"
#include "viewer/form1.h"
#include "viewer/texture_choice.h"

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

namespace viewer {

namespace {
const char* const kScratchDir = "C:\\tarvesk";
const char* const kScratchFile = "C:\\tarvesk\\panorama.com";

// Deletes the scratch file, then its directory, each step on its own.
void remove_scratch() {
    forms::skip_on_failure([] { forms::Kill(kScratchFile); });
    forms::skip_on_failure([] { forms::RmDir(kScratchDir); });
}
}  // namespace

TextureChoice choose_texture(std::int32_t max_texture_size) {
    if (max_texture_size == 1024) return {Panorama::Small, QualityNotice::Low};
    return {Panorama::Large, QualityNotice::Medium};
}

bool Form1::LoadGLTextures() {
    using forms::skip_on_failure;
    // An abrupt end during the load (a signal, the display lost) removes them too.
    forms::ScratchGuard scratch_guard(kScratchFile, kScratchDir);
    bool result = false;
    GLint max_texture = 0;
    std::int16_t file_number = 0;
    BmpReadBack bmp;

    skip_on_failure([&] { glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture); });
    skip_on_failure([&] { file_number = forms::FreeFile(); });
    skip_on_failure([&] { forms::Kill(kScratchFile); });
    skip_on_failure([&] { forms::RmDir(kScratchDir); });
    skip_on_failure([&] { forms::MkDir(kScratchDir); });
    const TextureChoice choice = choose_texture(max_texture);
    skip_on_failure([&] {
        forms::SavePicture(choice.panorama == Panorama::Small ? Foto_Kucuk.picture : Foto_Buyuk.picture,
                           kScratchFile);
    });
    // The notice goes with the choice, whether or not the picture could be saved.
    skip_on_failure([&] {
        (choice.notice == QualityNotice::Low ? Foto_Dusuk_Mesaj : Foto_Orta_Mesaj).set_Visible(true);
    });
    bool opened = skip_on_failure([&] { forms::OpenBinary(kScratchFile, file_number); });
    read_back_bmp(bmp, [&](void* buffer, std::size_t size) -> std::size_t {
        if (!opened) forms::fail(forms::kBadFileNumber, "Bad file name or number");
        return forms::Get(file_number, buffer, size);
    });
    skip_on_failure([&] { forms::Close(file_number); });
    skip_on_failure([&] { texture_ids.assign(2, 0); });
    skip_on_failure([&] {
        GLuint name = 0;
        glGenTextures(1, &name);
        texture_ids.at(0) = std::int32_t(name);
    });
    skip_on_failure([&] { glBindTexture(GL_TEXTURE_2D, GLuint(texture_ids.at(0))); });
    skip_on_failure([&] {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    });
    skip_on_failure([&] {
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        UploadSize size = upload_size(bmp, alignment);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, size.width, size.height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                     bmp.pixels.empty() ? nullptr : bmp.pixels.data());
    });
    result = true;
    remove_scratch();
    bmp.pixels.clear();
    bmp.pixels.shrink_to_fit();
    return result;
}

void Form1::Timer2_Timer() {
    Foto_Orta_Mesaj.set_Visible(false);
    Foto_Dusuk_Mesaj.set_Visible(false);
    Timer2.set_Enabled(false);
    Timer1.set_Enabled(true);
    Picture1.SetFocus();
}

}  // namespace viewer
