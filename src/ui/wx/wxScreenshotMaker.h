#pragma once

#include <wx/gdicmn.h>

class wxImage;

// Copies one rectangle of the screen (the launcher window, in screen coordinates) through the
// toolkit's device contexts. One object per capture, used on the window's thread.
class wxScreenshotMaker
{
public:
    wxScreenshotMaker(wxSize displaySize, wxRect rectangle);
    ~wxScreenshotMaker();
    wxScreenshotMaker(const wxScreenshotMaker&) = delete;
    wxScreenshotMaker& operator=(const wxScreenshotMaker&) = delete;

    // The rectangle as an RGB picture of its size, top row first (black where it leaves the
    // display). The picture is the caller's own. False, with the image untouched, when the
    // rectangle misses the display or the screen cannot be read.
    bool GetScreenshot(wxImage& image);

private:
    wxSize m_displaySize;
    wxRect m_rectangle;
};
