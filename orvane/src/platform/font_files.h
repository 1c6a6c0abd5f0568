#pragma once

// Which of the system's font files the application's text is read from.

namespace platform {
// Leaves the web-font copies (WOFF, WOFF2) of installed fonts out of the fonts the application sees, before the first
// text: Qt may pick the WOFF2 copy of a family installed in several forms (Debian's Material Icons), whose
// decompression cost milliseconds at every start. Called before the application is constructed.
void leaveOutWebFontFiles();
} // namespace platform
