#pragma once

#include <boost/shared_ptr.hpp>
#include <wx/dc.h>
#include <wx/gdicmn.h>

// How a list measures and draws its entries of type T. Window thread only.
template <class T>
class ListDataRenderer
{
public:
    virtual int getDataHeight(boost::shared_ptr<T> data) = 0;
    // Draws the entry inside rect (its separator lies below rect).
    virtual void drawData(wxDC& dc, const wxRect& rect, boost::shared_ptr<T> data, bool hovered) = 0;
    // Whether the list has to follow the pointer for the hovered flag.
    virtual bool isUsingMouseOver() const = 0;

protected:
    ~ListDataRenderer() {}
};
