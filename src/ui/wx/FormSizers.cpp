#include "ui/wx/FormSizers.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "ui/wx/TextWrapper.h"

namespace {

// Far above any message of ours in any language.
const size_t MAX_MESSAGE_LINES = 12;
// At most half the display's height: the other half leaves room for the buttons and the frame.
const int MESSAGE_SHARE_OF_HEIGHT = 2;

} // namespace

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

void wrapMessageLabel(wxStaticText* label, int width)
{
    // The dialog is not placed yet: the display of the window it will be centred on.
    const wxWindow* dialog = wxGetTopLevelParent(label);
    const wxWindow* over = dialog != NULL && dialog->GetParent() != NULL ? dialog->GetParent() : dialog;
    const wxRect area = over != NULL ? wxDisplay(over).GetClientArea() : wxDisplay().GetClientArea();
    const int lineHeight = std::max(1, label->GetTextExtent("Ag").y);
    const size_t lines =
        std::min<size_t>(MAX_MESSAGE_LINES, std::max(1, area.height / MESSAGE_SHARE_OF_HEIGHT / lineHeight));
    const wxString message = label->GetLabel();
    const wxString shown =
        shortenedToLines(message, width, lines, [label](const wxString& text) { return label->GetTextExtent(text).x; });
    if (shown != message)
        label->SetLabel(shown);
    wrapLabel(label, width);
}
