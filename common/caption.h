// The caption shared by the viewer, the help dialog and the preview form; the
// "/S" start looks for it to find a running instance.
#pragma once

inline constexpr const char* kMainCaption = "Orvandel Ekran Koruyucusu";
// The application title that titles the set-up message boxes.
inline constexpr const char* kApplicationTitle = "Orvandel Panorama";
