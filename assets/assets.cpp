// The pictures compiled into the program: embed.S places each file between two symbols and
// stores its size after it; these functions hand them out.
#include "assets.h"

#define ORVANDEL_PICTURE(name)                                 \
    extern "C" const std::uint8_t orvandel_asset_##name##_start[]; \
    extern "C" const std::uint64_t orvandel_asset_##name##_size;

ORVANDEL_PICTURE(panorama_2048)
ORVANDEL_PICTURE(panorama_1024)
ORVANDEL_PICTURE(notice_medium)
ORVANDEL_PICTURE(notice_low)
ORVANDEL_PICTURE(help)
ORVANDEL_PICTURE(icon)

#undef ORVANDEL_PICTURE

namespace assets {

#define ORVANDEL_BLOB(name) \
    Blob{orvandel_asset_##name##_start, static_cast<std::size_t>(orvandel_asset_##name##_size)}

Blob panorama_large() { return ORVANDEL_BLOB(panorama_2048); }
Blob panorama_small() { return ORVANDEL_BLOB(panorama_1024); }
Blob notice_medium() { return ORVANDEL_BLOB(notice_medium); }
Blob notice_low() { return ORVANDEL_BLOB(notice_low); }
Blob help_chart() { return ORVANDEL_BLOB(help); }
Blob icon() { return ORVANDEL_BLOB(icon); }

#undef ORVANDEL_BLOB

}  // namespace assets
