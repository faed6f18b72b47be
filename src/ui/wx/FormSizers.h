#pragma once

class wxFlexGridSizer;

// A flex grid sizer as the generated forms use it: no gaps, flexible in both directions, the
// cells that are not growable keeping their size. rows 0 lets the items decide the rows.
wxFlexGridSizer* newFormGrid(int rows, int cols);

class wxStaticText;
class wxString;

// Wraps the label at that width in pixels: at blanks where it can, else between characters
// (texts without blanks, such as Japanese).
void wrapLabel(wxStaticText* label, int width);

// The label set to a message that may carry outside text (a file name from the server): its
// stacks of marks cut (withMarkRunsCut), kept within the lines that leave the dialog's buttons on
// its display (shortenedToLines), and given to the label as those lines (wrappedLines), which
// the label draws as they are.
void setMessageLabel(wxStaticText* label, const wxString& message, int width);
