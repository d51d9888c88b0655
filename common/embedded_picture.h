// An embedded picture, decoded as the window that holds it loads.
#pragma once
#include "assets.h"
#include "forms/picture.h"

inline forms::Picture embedded_picture(assets::Blob blob) { return forms::decode_picture(blob.data, blob.size); }
