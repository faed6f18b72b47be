#pragma once

#include <boost/shared_ptr.hpp>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/icon.h>

// Look and feel shared by every window and widget: the application icon, the application
// font and the skin colours. Window thread only.

// The application icon ("GAME_ICON"); empty until loadIcon().
extern boost::shared_ptr<wxIcon> g_iconApp;
// Cache of getAppFont(); invalid until its first call.
extern wxFont g_font;
// Preferred face names, in order, closed by an empty entry.
extern const char* const FONT_FAMILIES[];

// Loads "GAME_ICON" into g_iconApp (after the resource sets are registered).
void loadIcon();

// The application font: the first installed face of FONT_FAMILIES (else the toolkit's default
// face) at the size of 10 skin points. Chosen once per process.
wxFont getAppFont();

// The skin's geometry is in pixels, so its text is sized in pixels too: one skin point is the
// same number of pixels on every screen, whatever its resolution.
int skinPixelSize(int points);
// getAppFont() at that size and weight.
wxFont getAppFont(int points, wxFontWeight weight);
// Sets a font's size in skin points (pixels, not screen points).
void setSkinFontSize(wxFont& font, int points);

// A skin bitmap or icon by its resource name; invalid (and reported by the toolkit's log) for a
// name that no resource set defines.
wxBitmap skinBitmap(const char* name);
wxIcon skinIcon(const char* name);

namespace Tirovander {

struct UISkin
{
    // Pixels of this colour (red, green and blue compared) lie outside a shape.
    static const wxColour maskColor;
    static const wxColour scrollbarLinerBorderColor;
    static const wxColour scrollbarLinerBackgroundColor;
    static const wxColour tabbedPaneContentBackgroundColor;
    static const wxColour tabHoverBackgroundColor;
    static const wxColour tabDefaultBackgroundColor;
};

} // namespace Tirovander
