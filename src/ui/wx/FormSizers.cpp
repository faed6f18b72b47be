#include "ui/wx/FormSizers.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

wxFlexGridSizer* newFormGrid(int rows, int cols)
{
    wxFlexGridSizer* grid = new wxFlexGridSizer(rows, cols, 0, 0);
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    return grid;
}

void wrapLabel(wxStaticText* label, int width)
{
    label->Wrap(width);
    const wxString wrapped = label->GetLabel();
    wxString result;
    wxString line;
    const auto flush = [&](const wxString& rest) {
        wxString current;
        for (wxString::const_iterator c = rest.begin(); c != rest.end(); ++c) {
            if (!current.empty() && label->GetTextExtent(current + *c).x > width) {
                result += current + "\n";
                current.clear();
            }
            current += *c;
        }
        result += current;
    };
    for (wxString::const_iterator c = wrapped.begin(); c != wrapped.end(); ++c) {
        if (*c == '\n') {
            flush(line);
            result += "\n";
            line.clear();
        } else {
            line += *c;
        }
    }
    flush(line);
    if (result != wrapped)
        label->SetLabel(result);
}
