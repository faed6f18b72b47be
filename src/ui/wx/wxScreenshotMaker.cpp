/*
 * Captures the configured screen rectangle. Only the part that overlaps the display is copied from
 * a screen device context into a black 24-bit bitmap of the full rectangle size, which is then
 * converted into an image without alpha for the caller.
 */
#include "ui/wx/wxScreenshotMaker.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

wxScreenshotMaker::wxScreenshotMaker(wxSize displaySize, wxRect rectangle)
    : m_displaySize(displaySize), m_rectangle(rectangle)
{
}

wxScreenshotMaker::~wxScreenshotMaker() = default;

bool wxScreenshotMaker::GetScreenshot(wxImage& image)
{
    // The screen is read only where it exists.
    const wxRect visible = m_rectangle.Intersect(wxRect(wxPoint(0, 0), m_displaySize));
    if (m_rectangle.IsEmpty() || visible.IsEmpty()) {
        return false;
    }
    wxScreenDC screen;
    if (!screen.IsOk()) {
        return false;
    }
    // The bitmap has the full rectangle size, so parts off the display stay black. For example, a
    // rectangle (-10,0,100,50) has a visible part 90 pixels wide, which is copied to x 10 of the
    // bitmap.
    wxBitmap bitmap(m_rectangle.width, m_rectangle.height, 24);
    if (!bitmap.IsOk()) {
        return false;
    }
    bool copied = false;
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxBLACK_BRUSH);
        memory.Clear();
        copied = memory.Blit(visible.x - m_rectangle.x, visible.y - m_rectangle.y, visible.width, visible.height,
                             &screen, visible.x, visible.y);
        // The bitmap is released from the memory context before it is read below.
        memory.SelectObject(wxNullBitmap);
    }
    if (!copied) {
        return false;
    }
    wxImage picture = bitmap.ConvertToImage();
    if (!picture.IsOk()) {
        return false;
    }
    if (picture.HasAlpha()) {
        // Alpha is dropped so that the result is plain RGB.
        picture.ClearAlpha();
    }
    image = picture;
    return true;
}
