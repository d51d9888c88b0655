#!/usr/bin/env bash
# Remakes the six pictures that are compiled into the program:
#
#   panorama_2048.jpg  2048 x 2048  baseline JPEG  the panorama photograph, stored square
#   panorama_1024.jpg  1024 x 1024  baseline JPEG  the same photograph, smaller
#   notice_medium.jpg   610 x 80    baseline JPEG  "running in medium quality" notice
#   notice_low.jpg      610 x 80    baseline JPEG  "running in low quality" notice
#   help.jpg            650 x 286   progressive    key chart
#   icon.ico             48 x 48    one 24-bit image with its AND mask
#
# Usage: assets/make_assets.sh [output-dir]      (default: the directory of this script)
#
# Only remaking the pictures needs these tools; building the program does not:
#   - ImageMagick 6 (convert), plus an HDRI build of it to read the photograph without clipping
#     its highlights (Debian: imagemagick-6.q16hdri, which installs convert-im6.q16hdri);
#   - DejaVu Sans (Debian: fonts-dejavu-core);
#   - apt-get and dpkg-deb to fetch the photograph from Debian's blender-data package
#     (or set BLENDER_DATA_DEB to a blender-data .deb already on disk);
#   - python3 (standard library only) to write the icon file.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here}
mkdir -p "$out"
out=$(cd "$out" && pwd)

CONVERT=${CONVERT:-convert}
HDRI_CONVERT=${HDRI_CONVERT:-convert-im6.q16hdri}
FONT_DIR=${FONT_DIR:-/usr/share/fonts/truetype/dejavu}
SANS=$FONT_DIR/DejaVuSans.ttf
BOLD=$FONT_DIR/DejaVuSans-Bold.ttf

die() { echo "make_assets.sh: $*" >&2; exit 1; }

command -v "$CONVERT" >/dev/null || die "ImageMagick's convert is missing (apt-get install imagemagick)"
command -v "$HDRI_CONVERT" >/dev/null ||
    die "$HDRI_CONVERT is missing (apt-get install imagemagick-6.q16hdri, or set HDRI_CONVERT)"
"$HDRI_CONVERT" -version | grep -q HDRI || die "$HDRI_CONVERT is not an HDRI build of ImageMagick"
command -v python3 >/dev/null || die "python3 is missing"
for f in "$SANS" "$BOLD"; do [[ -f $f ]] || die "font $f is missing (apt-get install fonts-dejavu-core)"; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------------------------------------
# The photograph: Blender's "forest" studio light, a CC0 equirectangular HDR picture shipped in
# Debian's blender-data package (see CREDITS.md).
# ---------------------------------------------------------------------------------------------
PHOTO=usr/share/blender/datafiles/studiolights/world/forest.exr

if [[ -n ${BLENDER_DATA_DEB:-} ]]; then
    deb=$BLENDER_DATA_DEB
else
    (cd "$work" && apt-get download blender-data) || die "apt-get download blender-data failed (try apt-get update)"
    deb=$(ls "$work"/blender-data_*.deb)
fi
dpkg-deb -x "$deb" "$work/blender-data"
exr=$work/blender-data/$PHOTO
[[ -f $exr ]] || die "$PHOTO is not in $deb"
grep -q CC0 "$(dirname "$exr")/license.txt" || die "the licence of the studio lights has changed; check it"

# Tone map in linear light: a little more exposure, then Reinhard's operator with a white point
# of 64 so that only the sun burns out, then the sRGB curve.
"$HDRI_CONVERT" "$exr" \
    -evaluate multiply 1.7 \
    -fx 'min(1, u * (1 + u / 64) / (1 + u))' \
    -set colorspace RGB -colorspace sRGB -clamp -depth 16 "$work/photo.png"

# A touch of colour and contrast, then the stretch to a square. The picture wraps around
# horizontally, so the resampling filter reads across the left/right seam.
"$CONVERT" "$work/photo.png" -modulate 100,115 -sigmoidal-contrast 2.5,45% -depth 16 "$work/graded.png"

panorama() {  # size file
    "$CONVERT" "$work/graded.png" \
        -virtual-pixel HorizontalTile -filter Lanczos -distort Resize "$1x$1!" +repage \
        -unsharp 0x1.2+0.6+0.02 \
        -strip -colorspace sRGB -type TrueColor -sampling-factor 2x2 -quality 87 -interlace none \
        "$out/$2"
}
panorama 2048 panorama_2048.jpg
panorama 1024 panorama_1024.jpg

# ---------------------------------------------------------------------------------------------
# Small drawn pieces shared by the pictures below. The round ones are drawn four times larger
# and then reduced, which gives them smooth edges.
# ---------------------------------------------------------------------------------------------

# Round warning badge with an exclamation mark: badge colour edge-colour size file
badge() {
    local big=$(($3 * 4)) r=$(($3 * 2))
    "$CONVERT" -size ${big}x${big} xc:none \
        -fill "$1" -stroke "$2" -strokewidth $(($3 / 6)) -draw "circle $r,$r $r,$(($3 / 6))" \
        -stroke none -fill white -font "$BOLD" -pointsize $(($3 * 11 / 4)) -gravity center \
        -annotate +0+$(($3 / 10)) '!' \
        -resize ${3}x${3} "$4"
}

# Globe: blue sphere lit from the upper left, with meridians and parallels. size file
globe() {
    local s=$(($1 * 4))
    local h=$((s / 2 - 1)) r=$((s / 2 - s / 20))       # centre at h.5, the middle of the canvas
    local c=$h.5 g=$((s * 3 / 2)) off=$((s / 4 + s / 12))
    local lw=$((s / 48 > 1 ? s / 48 : 1))
    local grid=()
    # Meridians as ellipses of shrinking width, the central one as a line.
    for k in 1 2 3; do
        grid+=(-draw "ellipse $c,$c $((r * k / 4 + r / 8)),$r 0,360")
    done
    grid+=(-draw "line $c,$((h - r)).5 $c,$((h + r)).5")
    # Parallels: chords at 30 and 60 degrees of latitude and the equator.
    for dy in 0 $((r / 2)) $((r * 87 / 100)); do
        grid+=(-draw "line 0,$((h - dy)).5 $s,$((h - dy)).5" -draw "line 0,$((h + dy)).5 $s,$((h + dy)).5")
    done
    "$CONVERT" \
        \( -size ${g}x${g} radial-gradient:'#bfe9ff-#0b3f86' -crop ${s}x${s}+$off+$off +repage \) \
        \( -size ${s}x${s} xc:none -fill none -stroke 'rgba(255,255,255,0.55)' -strokewidth $lw "${grid[@]}" \) \
        -compose over -composite \
        \( -size ${s}x${s} xc:black -fill white -draw "circle $c,$c $c,$((h - r)).5" \) \
        -alpha off -compose copy_opacity -composite \
        \( -size ${s}x${s} xc:none -fill none -stroke '#0a2f66' -strokewidth $((lw * 2)) \
           -draw "circle $c,$c $c,$((h - r + lw)).5" \) \
        -compose over -composite \
        -resize ${1}x${1} "$2"
}

# ---------------------------------------------------------------------------------------------
# The two quality notices, 610 x 80 on white. The box that shows them hides two pixels on the
# left and top and four on the right and bottom, so everything stays well inside.
# ---------------------------------------------------------------------------------------------
notice() {  # file accent accent-edge bars-lit tr-quality en-quality tr-label en-label
    local file=$1 accent=$2 edge=$3 lit=$4
    badge "$accent" "$edge" 40 "$work/badge.png"
    local bars=() x h colour
    for i in 1 2 3; do
        x=$((548 + (i - 1) * 14)); h=$((8 + i * 8))
        if ((i <= lit)); then colour=$accent; else colour='#d5dbe3'; fi
        bars+=(-fill "$colour" -draw "roundrectangle $x,$((44 - h)) $((x + 9)),44 2,2")
    done
    "$CONVERT" -size 610x80 xc:white -gravity NorthWest \
        -fill "$accent" -draw "rectangle 2,2 5,75" \
        "$work/badge.png" -geometry +20+19 -composite \
        -fill '#1c2735' -font "$BOLD" -pointsize 12 -annotate +76+6 "Panorama görüntüleyici $5 çalışıyor." \
        -font "$SANS" -annotate +76+21 "Ekran kartınız yüksek kaliteli OpenGL'i desteklemiyor olabilir." \
        -fill '#e3e8ee' -draw "line 76,38 470,38" \
        -fill '#4d5d72' -font "$BOLD" -annotate +76+42 "The panorama viewer is running in $6." \
        -font "$SANS" -annotate +76+57 'Your graphics card may not support high-quality OpenGL.' \
        -fill '#e3e8ee' -draw "line 520,14 520,66" \
        "${bars[@]}" \
        -fill '#1c2735' -font "$BOLD" -pointsize 10 -gravity north -annotate +261+49 "$7" \
        -fill '#4d5d72' -font "$SANS" -annotate +261+61 "$8" \
        -strip -type TrueColor -sampling-factor 1x1 -quality 92 -interlace none "$out/$file"
}
notice notice_medium.jpg '#e8a317' '#b3780a' 2 'orta kalitede' 'medium quality' 'ORTA' 'MEDIUM'
notice notice_low.jpg '#e0603a' '#a93d1d' 1 'düşük kalitede' 'low quality' 'DÜŞÜK' 'LOW'

# ---------------------------------------------------------------------------------------------
# The key chart, 650 x 286, progressive JPEG. One window shows only its upper 649 x 241, so the
# chart itself ends above row 241; below it there is only the name and version line.
# ---------------------------------------------------------------------------------------------

# A key cap: label width file
cap() {
    local w=$2 x1=$(($2 - 1))
    "$CONVERT" -size ${w}x24 xc:none \
        -fill '#9fabbb' -draw "roundrectangle 0,2 $x1,23 4,4" \
        -fill '#fbfcfe' -stroke '#8593a6' -draw "roundrectangle 0.5,0.5 $((w - 2)).5,20.5 4,4" \
        -stroke none -fill '#eef2f7' -draw "rectangle 3,12 $((w - 4)),18" \
        -fill '#fbfcfe' -draw "rectangle 3,3 $((w - 4)),11" \
        -fill '#1e3556' -font "$BOLD" -pointsize 10 -gravity center -annotate +0-2 "$1" \
        "$3"
}

# A mouse seen from above, with arrows for moving sideways or, for "wheel", a lit wheel and
# arrows up and down. variant file
mouse() {
    local wheel=$1 body='#fbfcfe' ws='#8593a6' wf='#c9d2de'
    [[ $wheel == wheel ]] && { wf='#2f6db5'; ws='#1d4e89'; }
    local arrows=()
    if [[ $wheel == wheel ]]; then
        arrows=(-fill '#2f6db5' -draw "polygon 114,22 104,40 124,40" -draw "polygon 114,82 104,64 124,64")
    else
        arrows=(-fill '#2f6db5' -draw "polygon 2,52 16,40 16,64" -draw "polygon 130,52 116,40 116,64")
    fi
    "$CONVERT" -size 132x104 xc:none \
        -fill '#9fabbb' -draw "roundrectangle 38,6 94,100 26,26" \
        -fill "$body" -stroke '#6f7f94' -strokewidth 3 -draw "roundrectangle 36,2 92,96 26,26" \
        -draw "line 64,2 64,40" -draw "line 36,40 92,40" \
        -fill "$wf" -stroke "$ws" -draw "roundrectangle 59,14 69,34 5,5" \
        -stroke none "${arrows[@]}" \
        -resize 33x26 "$2"
}

cap 'F1' 30 "$work/k_f1.png"
cap 'Esc' 34 "$work/k_esc.png"
cap 'F2' 30 "$work/k_f2.png"
cap 'F3 … F8' 64 "$work/k_f3f8.png"
cap 'F9' 30 "$work/k_f9.png"
cap 'F10' 34 "$work/k_f10.png"
cap 'Home' 42 "$work/k_home.png"
cap 'End' 34 "$work/k_end.png"
cap 'Page Up' 54 "$work/k_pgup.png"
cap 'Page Down' 66 "$work/k_pgdn.png"
for a in '←' '↑' '→' '↓'; do
    case $a in '←') n=left ;; '↑') n=up ;; '→') n=right ;; '↓') n=down ;; esac
    cap "$a" 24 "$work/k_$n.png"
done
mouse move "$work/m_drag.png"
mouse wheel "$work/m_wheel.png"
globe 22 "$work/globe22.png"

help=()
put() { help+=("$work/$1" -geometry "+$2+$3" -composite); }
entry() {  # x y turkish english
    help+=(-fill '#17253a' -font "$BOLD" -pointsize 12 -annotate "+$1+$(($2 + 3))" "$3"
           -fill '#566579' -font "$SANS" -pointsize 11 -annotate "+$1+$(($2 + 19))" "$4")
}
rows=(46 84 122 160 198)   # top of each entry; entries are 38 pixels apart
L=16 LT=104                # left column: key caps, text
R=278 RT=418               # right column: key caps, text

# Left column: function keys.
put k_f1.png $L $((rows[0] + 9)); put k_esc.png $((L + 36)) $((rows[0] + 9))
entry $LT ${rows[0]} 'Yardım' 'Help'
put k_f2.png $L $((rows[1] + 9))
entry $LT ${rows[1]} 'En geniş görünüm' 'Widest view'
put k_f3f8.png $L $((rows[2] + 9))
entry $LT ${rows[2]} 'Aydınlatma kipleri' 'Lighting modes'
put k_f9.png $L $((rows[3] + 9))
entry $LT ${rows[3]} 'Yardımı gizle' 'Hide help'
put k_f10.png $L $((rows[4] + 9))
entry $LT ${rows[4]} 'Çıkış' 'Exit'

# Right column: moving around.
put k_home.png $R $((rows[0] + 9)); put k_end.png $((R + 48)) $((rows[0] + 9))
entry $RT ${rows[0]} 'Ölçek' 'Scale'
put k_pgup.png $R $((rows[1] + 9)); put k_pgdn.png $((R + 60)) $((rows[1] + 9))
entry $RT ${rows[1]} 'Görüş açısı' 'View angle'
put k_left.png $R $((rows[2] + 9)); put k_up.png $((R + 28)) $((rows[2] + 9))
put k_down.png $((R + 56)) $((rows[2] + 9)); put k_right.png $((R + 84)) $((rows[2] + 9))
entry $RT ${rows[2]} 'Ok tuşları: döndür' 'Arrow keys: turn'
put m_drag.png $R $((rows[3] + 7))
help+=(-fill '#17253a' -font "$BOLD" -pointsize 11 -annotate "+$((R + 38))+$((rows[3] + 13))" 'hareket')
entry $RT ${rows[3]} 'Fare ile görüntüyü döndür' 'Turn the view with the mouse'
put m_wheel.png $R $((rows[4] + 7))
help+=(-fill '#17253a' -font "$BOLD" -pointsize 11 -annotate "+$((R + 38))+$((rows[4] + 13))" 'tekerlek')
entry $RT ${rows[4]} 'Fare tekerleği: yakınlaştır' 'Mouse wheel: zoom'

"$CONVERT" -size 650x286 gradient:'#ffffff-#e9eff6' -gravity NorthWest \
    \( -size 650x36 gradient:'#2f6db5-#1d4e89' \) -geometry +0+0 -composite \
    -fill '#f2c14e' -draw "rectangle 0,36 649,37" \
    "$work/globe22.png" -geometry +14+7 -composite \
    -fill white -font "$BOLD" -pointsize 15 -annotate +44+9 'Tuşlar ve fare' \
    -fill '#cfe0f5' -font "$SANS" -pointsize 13 -annotate +168+11 '·  Keys and mouse' \
    -fill '#d3dbe6' -draw "line 262,50 262,228" \
    "${help[@]}" \
    -fill '#c9d3df' -draw "line 16,246 630,246" \
    -fill '#33445a' -font "$BOLD" -pointsize 11 -gravity north -annotate -60+256 'Orvandel Ekran Koruyucusu' \
    -fill '#566579' -font "$SANS" -pointsize 11 -annotate +95+256 '( Ver.1.0.0.3 )' \
    -strip -type TrueColor -sampling-factor 1x1 -quality 92 -interlace JPEG "$out/help.jpg"

# ---------------------------------------------------------------------------------------------
# The icon: the globe at 48 x 48, written as an .ico with exactly one 24-bit picture and its
# 1-bit AND mask (no PNG inside), which every reader of the format understands.
# ---------------------------------------------------------------------------------------------
globe 48 "$work/globe48.png"
"$CONVERT" "$work/globe48.png" -depth 8 rgba:"$work/icon.rgba"
python3 - "$work/icon.rgba" "$out/icon.ico" <<'EOF'
import struct, sys

W = H = 48
rgba = open(sys.argv[1], "rb").read()
assert len(rgba) == W * H * 4, len(rgba)

def row_bytes(bits):  # bytes in one row of `bits` bits, padded to four bytes
    return (bits + 31) // 32 * 4

xor = bytearray()
mask = bytearray()
for y in reversed(range(H)):              # DIB rows go bottom-up
    colour = bytearray()
    bits = bytearray(row_bytes(W))
    for x in range(W):
        r, g, b, a = rgba[(y * W + x) * 4:(y * W + x) * 4 + 4]
        if a >= 128:
            colour += bytes((b, g, r))
        else:
            colour += b"\0\0\0"
            bits[x // 8] |= 0x80 >> (x % 8)   # 1 = transparent
    colour += bytes(row_bytes(W * 24) - len(colour))
    xor += colour
    mask += bits

header = struct.pack("<IiiHHIIiiII", 40, W, H * 2, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
image = header + bytes(xor) + bytes(mask)
icondir = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", W, H, 0, 0, 1, 24, len(image), 6 + 16)
open(sys.argv[2], "wb").write(icondir + entry + image)
EOF

ls -l "$out"/panorama_2048.jpg "$out"/panorama_1024.jpg "$out"/notice_medium.jpg \
      "$out"/notice_low.jpg "$out"/help.jpg "$out"/icon.ico
