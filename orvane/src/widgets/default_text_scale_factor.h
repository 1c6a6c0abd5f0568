#pragma once

// The platform's text scale factor (logical DPI over 96), read at first use and kept; 1.0 without a screen.
double defaultTextScaleFactor();
