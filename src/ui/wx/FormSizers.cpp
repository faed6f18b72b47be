#include "ui/wx/FormSizers.h"

#include <algorithm>

#include <wx/arrstr.h>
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

// Widths of texts as the label draws them.
TextMeasure measureOf(const wxStaticText* label)
{
    return [label](const wxString& text) { return label->GetTextExtent(text).x; };
}

wxString joinedLines(const std::vector<wxString>& lines)
{
    return wxJoin(wxArrayString(lines.size(), lines.data()), '\n', '\0');
}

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
    // The toolkit leaves a word wider than the line whole.
    const TextMeasure measure = measureOf(label);
    wxString result;
    for (size_t start = 0;;) {
        size_t end = wrapped.find('\n', start);
        if (end == wxString::npos)
            end = wrapped.length();
        result += joinedLines(cutBetweenCharacters(wrapped.substr(start, end - start), width, measure));
        if (end == wrapped.length())
            break;
        result += "\n";
        start = end + 1;
    }
    if (result != wrapped)
        label->SetLabel(result);
}

void setMessageLabel(wxStaticText* label, const wxString& message, int width)
{
    // The dialog is not placed yet: the display of the window it will be centred on.
    const wxWindow* dialog = wxGetTopLevelParent(label);
    const wxWindow* over = dialog != NULL && dialog->GetParent() != NULL ? dialog->GetParent() : dialog;
    const wxRect area = over != NULL ? wxDisplay(over).GetClientArea() : wxDisplay().GetClientArea();
    const int lineHeight = std::max(1, label->GetTextExtent("Ag").y);
    const size_t maxLines =
        std::min<size_t>(MAX_MESSAGE_LINES, std::max(1, area.height / MESSAGE_SHARE_OF_HEIGHT / lineHeight));
    // Shortened before the label holds it: the toolkit lays out all it is given. The label gets
    // the very lines that were counted, each measured whole, and does not wrap them again: the
    // toolkit's wrap sums the widths of a line's pieces (wider than the whole where letters kern
    // or join) and keeps the blanks that open a line.
    const TextMeasure measure = measureOf(label);
    label->SetLabel(joinedLines(wrappedLines(shortenedToLines(withMarkRunsCut(message), width, maxLines, measure),
                                             width, measure)));
}
