/*
 * Holds the process-wide look: the application icon loaded from the XRC registry, an application
 * font chosen once and cached, and the skin colours. Font sizes are set in pixels through
 * skinPixelSize, so text matches the pixel geometry of the skin. Lookups of icons and bitmaps by
 * name only succeed after the resource sets are loaded.
 */
#include "ui/wx/ResourcesManager.h"

#include <wx/fontenum.h>
#include <wx/xrc/xmlres.h>

#include "core/Log.h"
#include "ui/wx/wxTools.h"

boost::shared_ptr<wxIcon> g_iconApp;
wxFont g_font;
// The empty entry ends the list, and getAppFont's search stops on it.
const char* const FONT_FAMILIES[] = {"Verdana", "Helvetica", "Tahoma", "DejaVu", "Arial", "FreeSans", ""};

namespace {

const int APP_FONT_POINTS = 10;

} // namespace

void loadIcon()
{
    g_iconApp.reset(new wxIcon(skinIcon("GAME_ICON")));
}

int skinPixelSize(int points)
{
    // The skin was drawn for text of one pixel per point plus a pixel of leading.
    return points + 1;
}

void setSkinFontSize(wxFont& font, int points)
{
    font.SetPixelSize(wxSize(0, skinPixelSize(points)));
}

wxFont getAppFont()
{
    // The font is returned by value, so callers that resize or reweight their copy leave the cache
    // untouched.
    if (g_font.IsOk())
        return g_font;
    wxString face;
    for (const char* const* name = FONT_FAMILIES; **name != '\0'; ++name) {
        const wxString candidate = str_narrow2wx(*name);
        if (wxFontEnumerator::IsValidFacename(candidate)) {
            face = candidate;
            break;
        }
    }
    // An empty face name lets the toolkit pick its default face for the family.
    if (face.empty())
        TV_LOG(Tirovander::LOG_DEBUG, L"No valid font. Using default font.");
    // The point size given here is replaced right after by a pixel height of 11.
    wxFont font(APP_FONT_POINTS, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, face,
                wxFONTENCODING_DEFAULT);
    setSkinFontSize(font, APP_FONT_POINTS);
    g_font = font;
    return g_font;
}

wxFont getAppFont(int points, wxFontWeight weight)
{
    wxFont font = getAppFont();
    setSkinFontSize(font, points);
    font.SetWeight(weight);
    return font;
}

wxBitmap skinBitmap(const char* name)
{
    return wxXmlResource::Get()->LoadBitmap(name);
}

wxIcon skinIcon(const char* name)
{
    return wxXmlResource::Get()->LoadIcon(name);
}

namespace Tirovander {

const wxColour UISkin::maskColor(0, 0, 0, 0);
const wxColour UISkin::scrollbarLinerBorderColor(123, 115, 110, 255);
const wxColour UISkin::scrollbarLinerBackgroundColor(156, 148, 143, 255);
const wxColour UISkin::tabbedPaneContentBackgroundColor(128, 122, 118, 255);
const wxColour UISkin::tabHoverBackgroundColor(100, 100, 100, 255);
const wxColour UISkin::tabDefaultBackgroundColor(29, 25, 20, 255);

} // namespace Tirovander
