#include "platform/font_files.h"

namespace platform {

void leaveOutWebFontFiles() {}

} // namespace platform
