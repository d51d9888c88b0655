/* The pictures compiled into the program (see assets.cpp for the C++ side).
 *
 * Each picture becomes read-only data between a start symbol and an end symbol, followed by
 * its size as a 64-bit word. The file names are found through the assembler's include path,
 * which CMakeLists.txt points at this directory, so the build directory can be anywhere. */

.macro picture name, file
    .section .rodata
    .balign 16
    .global orvandel_asset_\name\()_start
    .hidden orvandel_asset_\name\()_start
    .type orvandel_asset_\name\()_start, @object
orvandel_asset_\name\()_start:
    .incbin "\file"
    .global orvandel_asset_\name\()_end
    .hidden orvandel_asset_\name\()_end
orvandel_asset_\name\()_end:
    .size orvandel_asset_\name\()_start, orvandel_asset_\name\()_end - orvandel_asset_\name\()_start
    .balign 8
    .global orvandel_asset_\name\()_size
    .hidden orvandel_asset_\name\()_size
    .type orvandel_asset_\name\()_size, @object
    .size orvandel_asset_\name\()_size, 8
orvandel_asset_\name\()_size:
    .8byte orvandel_asset_\name\()_end - orvandel_asset_\name\()_start
.endm

    picture panorama_2048, "panorama_2048.jpg"
    picture panorama_1024, "panorama_1024.jpg"
    picture notice_medium, "notice_medium.jpg"
    picture notice_low, "notice_low.jpg"
    picture help, "help.jpg"
    picture icon, "icon.ico"

/* Plain data: the program needs no executable stack. */
    .section .note.GNU-stack, "", @progbits
