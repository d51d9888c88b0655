// The pictures that travel inside the program, compiled in from assets/.
#pragma once
#include <cstddef>
#include <cstdint>

namespace assets {

struct Blob {
    const std::uint8_t* data;
    std::size_t size;
};

Blob panorama_large();  // 2048 x 2048 baseline JPEG
Blob panorama_small();  // 1024 x 1024 baseline JPEG
Blob notice_medium();   // 610 x 80 baseline JPEG
Blob notice_low();      // 610 x 80 baseline JPEG
Blob help_chart();      // 650 x 286 progressive JPEG
Blob icon();            // 48 x 48 .ico, one 24-bit image

}  // namespace assets
