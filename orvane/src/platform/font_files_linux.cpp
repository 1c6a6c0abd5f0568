#include "platform/font_files.h"

#include <fontconfig/fontconfig.h>

namespace platform {

void leaveOutWebFontFiles()
{
    // The system's configuration with one rule more, made the current one before Qt initialises fontconfig (which
    // then keeps it).
    static const char rule[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><selectfont><rejectfont><glob>*.woff</glob><glob>*.woff2</glob></rejectfont></selectfont></fontconfig>)";
    FcConfig *config = FcInitLoadConfig();
    if (!config)
        return;
    if (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(rule), FcTrue) &&
        FcConfigBuildFonts(config))
        FcConfigSetCurrent(config);
    FcConfigDestroy(config);
}

} // namespace platform
