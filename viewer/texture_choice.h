// Which embedded panorama the viewer uploads, and which notice tells the user
// about its quality, for the implementation's largest texture size.
#pragma once
#include <cstdint>

namespace viewer {

enum class Panorama { Small, Large };      // 1024 x 1024, 2048 x 2048
enum class QualityNotice { Low, Medium };  // Foto_Dusuk_Mesaj, Foto_Orta_Mesaj

struct TextureChoice {
    Panorama panorama;
    QualityNotice notice;
};

// The small panorama and the low-quality notice go with a largest texture
// size of exactly 1024; every other value gets the large one and the medium
// notice.
TextureChoice choose_texture(std::int32_t max_texture_size);

}  // namespace viewer
