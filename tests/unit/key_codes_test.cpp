// Key symbols become the virtual-key codes that the viewer's commands test.
#include <gtest/gtest.h>

#include "drv/x11/x11_internal.h"
#include <X11/keysym.h>

// Navigation keys on the keypad give the same codes as the main ones, both letter cases give the
// capital letter, and a symbol with no code gives 0.
TEST(KeyCodes, KeySymbolsMapToVirtualKeyCodes) {
    // Each case pairs a key symbol with the code it must give.
    const struct {
        unsigned long keysym;
        int vk;
    } cases[] = {
        {XK_F1, 0x70},     {XK_F2, 0x71},        {XK_F9, 0x78},        {XK_F10, 0x79},     {XK_Escape, 0x1B},
        {XK_Prior, 0x21},  {XK_Next, 0x22},      {XK_End, 0x23},       {XK_Home, 0x24},    {XK_Left, 0x25},
        {XK_Up, 0x26},     {XK_Right, 0x27},     {XK_Down, 0x28},      {XK_KP_Prior, 0x21}, {XK_KP_End, 0x23},
        {XK_a, 'A'},       {XK_A, 'A'},          {XK_7, '7'},          {XK_KP_1, 0x61},    {XK_KP_Add, 0x6B},
        {XK_semicolon, 0xBA}, {XK_slash, 0xBF}, {XK_Num_Lock, 0x90}, {XK_Shift_L, 0x10}, {XK_EuroSign, 0},
    };
    // A failing case shows its key symbol in hex.
    for (const auto& c : cases) EXPECT_EQ(drv::x11::vk_from_keysym(c.keysym), c.vk) << std::hex << c.keysym;
}
