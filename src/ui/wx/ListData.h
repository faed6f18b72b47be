#pragma once

#include <boost/shared_ptr.hpp>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/string.h>

// An entry of a custom-drawn list, always held through a shared pointer to its own type.
class ListData
{
public:
    virtual wxString toString() const = 0;

protected:
    ~ListData() {}
};

// A News entry: category pictogram, bold title, date line, and the address a click opens.
class NewsData final : public ListData
{
public:
    virtual wxString toString() const override { return m_title; }

    // Both forget the measured height.
    void setTitle(const wxString& title)
    {
        m_title = title;
        m_height = -1;
    }
    void setBody(const wxString& body)
    {
        m_body = body;
        m_height = -1;
    }

    wxString m_title;
    // Only its wrapped line count matters: it is measured, never drawn.
    wxString m_body;
    wxString m_link;
    // Already formatted for display; empty when the item has no date (no date line).
    wxString m_date;
    boost::shared_ptr<wxBitmap> m_picture;
    // Pixels; -1 until the renderer measures the entry.
    int m_height = -1;
};

// A Logs entry: a text, wrapped at the list's width when drawn, in its colour.
class LogsData final : public ListData
{
public:
    LogsData(const wxString& text, const wxColour& colour) : m_text(text), m_colour(colour) {}
    virtual wxString toString() const override { return m_text; }

    wxString m_text;
    wxColour m_colour;
};
