#pragma once

class wxFlexGridSizer;

// A flex grid sizer as the generated forms use it: no gaps, flexible in both directions, the
// cells that are not growable keeping their size. rows 0 lets the items decide the rows.
wxFlexGridSizer* newFormGrid(int rows, int cols);

class wxStaticText;

// Wraps the label at that width in pixels: at blanks where it can, else between characters
// (texts without blanks, such as Japanese).
void wrapLabel(wxStaticText* label, int width);

// wrapLabel for a message that may carry outside text (a file name from the server): kept first
// within the lines that leave the dialog's buttons on its display (shortenedToLines).
void wrapMessageLabel(wxStaticText* label, int width);
