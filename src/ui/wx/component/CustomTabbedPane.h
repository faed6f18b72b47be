#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/panel.h>

class TransparentBitmapButton;

// The skinned two-page area of the main window: a row of tab buttons along its top edge and
// a content panel in which one page is shown at a time. Window thread only.
class CustomTabbedPane : public wxPanel
{
public:
    struct TabData
    {
        wxWindow* page;
        wxString tabLabel;
        TransparentBitmapButton* button;
    };

    // Tab buttons sit 2 pixels apart from 11 pixels off the pane's left edge, 3 from its top.
    static wxPoint tabButtonPosition(int index, int tabWidth) { return wxPoint((tabWidth + 2) * index + 11, 3); }
    // The content panel's place in a pane of that size.
    static wxRect contentPanelRect(const wxSize& paneSize)
    {
        return wxRect(6, 28, paneSize.GetWidth() - 11, paneSize.GetHeight() - 29);
    }

    CustomTabbedPane(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);
    virtual ~CustomTabbedPane();

    // Appends a tab and returns its index; the first tab is shown at once.
    int addTab(wxWindow* page, wxString label, bool fitPage);
    bool setTabLabel(int index, wxString label);
    void setParentBackground(wxBitmap& background);
    void OnButtonClicked(wxCommandEvent& event);

    int activeTab() const { return m_activeTab; }
    const std::vector<TabData>& tabs() const { return m_tabs; }

    wxBitmap m_paneBackground;
    // The part of the pane's background under the content panel, handed to the pages.
    wxBitmap m_contentBackground;
    wxPanel* m_contentPanel;

private:
    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);

    wxBitmap m_tabActiveBitmap;
    wxBitmap m_tabInactiveBitmap;
    wxBitmap m_tabHoverBitmap;
    wxSize m_tabSize;
    int m_activeTab;
    std::vector<TabData> m_tabs;
};
