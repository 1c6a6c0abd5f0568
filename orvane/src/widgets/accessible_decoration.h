#pragma once

// Icon glyphs of the Material font are private-use characters, which a screen reader reads out as noise or as
// nothing it can name. A widget that only shows such a glyph is a decoration: assistive technology reads it as an
// unnamed graphic, and the element around it (a button, a card, a row) carries the meaning.
//
//     markAsDecoration(checkMark);   // once, where the glyph's label is made

class QWidget;

void markAsDecoration(QWidget *widget);
