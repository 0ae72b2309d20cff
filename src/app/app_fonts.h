#pragma once

#include <QFont>

namespace tavrel::app {

// The windows are drawn for "Tahoma" (text) and "Courier New" (readings); on Linux their metric
// stand-ins are DejaVu Sans and Liberation Mono. Missing families fall back to the system fonts.
class TAppFonts {
  public:
    // Makes the fonts in the folder "fonts" beside the program known to this process: the Windows build
    // ships DejaVu Sans and Liberation Mono there. Without the folder nothing happens.
    static void AddFontsBesideProgram();
    static QFont UiFont(int pixelHeight);
    // Bold, fixed pitch.
    static QFont ValueFont(int pixelHeight);
};

}  // namespace tavrel::app
