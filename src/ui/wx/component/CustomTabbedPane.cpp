/*
 * Panel with a row of tab buttons above a content panel, where each tab pairs a page with a
 * button. Exactly one tab's button is disabled and wears the active bitmap; clicking another
 * button moves that role to it and shows its page. A background passed in is cut to the pane's
 * rectangle and shared with every tab button so they can draw the skin under them.
 */
#include "ui/wx/component/CustomTabbedPane.h"

#include <wx/dcclient.h>

#include "ui/wx/ResourcesManager.h"
#include "ui/wx/component/BitmapButton.h"

CustomTabbedPane::CustomTabbedPane(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxPanel(parent, id, pos, size, style, wxPanelNameStr), m_contentPanel(NULL), m_activeTab(-1)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(getAppFont());
    m_tabActiveBitmap = skinBitmap("BTN_TABBEDPANE_ACTIVE");
    m_tabInactiveBitmap = skinBitmap("BTN_TABBEDPANE_INACTIVE");
    m_tabHoverBitmap = skinBitmap("BTN_TABBEDPANE_HOVER");
    // Every tab button takes the active bitmap's size, or zero when it failed to load.
    m_tabSize = m_tabActiveBitmap.IsOk() ? m_tabActiveBitmap.GetSize() : wxSize(0, 0);
    const wxRect content = contentPanelRect(size);
    m_contentPanel = new wxPanel(this, wxID_ANY, content.GetPosition(), content.GetSize(), wxTAB_TRAVERSAL | wxNO_BORDER,
                                 wxPanelNameStr);
    Bind(wxEVT_ERASE_BACKGROUND, &CustomTabbedPane::OnEraseBackground, this);
    Bind(wxEVT_PAINT, &CustomTabbedPane::OnPaint, this);
}

CustomTabbedPane::~CustomTabbedPane() {}

int CustomTabbedPane::addTab(wxWindow* page, wxString label, bool fitPage)
{
    const int index = static_cast<int>(m_tabs.size());
    // Only the first page starts visible.
    page->Show(index == 0);
    if (fitPage) {
        const wxSize content = m_contentPanel->GetSize();
        page->SetSize(-1, -1, content.x, content.y, wxSIZE_USE_EXISTING);
    }
    TransparentBitmapButton* button =
        new TransparentBitmapButton(this, wxID_ANY, wxNullBitmap, tabButtonPosition(index, m_tabSize.x), m_tabSize, 0,
                                    wxDefaultValidator, wxEmptyString);
    button->setText(label);
    button->setDefaultBitmap(index == 0 ? m_tabActiveBitmap : m_tabInactiveBitmap);
    button->setHoverBitmap(m_tabHoverBitmap);
    // The active tab's button is disabled so it cannot be clicked again. With no disabled bitmap
    // set, bitmapFor falls back to its default, which is the active bitmap.
    button->Enable(index != 0);
    button->Bind(wxEVT_COMMAND_BUTTON_CLICKED, &CustomTabbedPane::OnButtonClicked, this);
    // Tabs added after setParentBackground still get the pane's background.
    if (m_paneBackground.IsOk())
        button->setParentBackground(m_paneBackground);
    TabData tab = {page, label, button};
    m_tabs.push_back(tab);
    if (index == 0)
        m_activeTab = 0;
    return index;
}

bool CustomTabbedPane::setTabLabel(int index, wxString label)
{
    // An out-of-range index changes nothing and returns false.
    if (index < 0 || index >= static_cast<int>(m_tabs.size()))
        return false;
    m_tabs[index].tabLabel = label;
    m_tabs[index].button->setText(label);
    m_tabs[index].button->Refresh(true, NULL);
    return true;
}

void CustomTabbedPane::setParentBackground(wxBitmap& background)
{
    if (!background.IsOk())
        return;
    const wxRect rect = GetRect();
    // The pane's rectangle, in the parent's coordinates, must lie wholly inside the background,
    // otherwise the call is ignored.
    if (!wxRect(background.GetSize()).Contains(rect))
        return;
    m_paneBackground = background.GetSubBitmap(rect);
    if (!m_paneBackground.IsOk())
        return;
    for (TabData& tab : m_tabs)
        tab.button->setParentBackground(m_paneBackground);
    const wxRect content = m_contentPanel->GetRect();
    if (wxRect(m_paneBackground.GetSize()).Contains(content))
        m_contentBackground = m_paneBackground.GetSubBitmap(content);
}

void CustomTabbedPane::OnButtonClicked(wxCommandEvent& event)
{
    // The current tab is reset to an enabled, inactive button with a hidden page before the
    // clicked tab is found.
    if (m_activeTab >= 0 && m_activeTab < static_cast<int>(m_tabs.size())) {
        TabData& active = m_tabs[m_activeTab];
        active.button->Enable(true);
        active.button->setDefaultBitmap(m_tabInactiveBitmap);
        active.page->Hide();
        m_activeTab = -1;
    }
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        TabData& tab = m_tabs[i];
        // Buttons are matched by id; each was created with wxID_ANY, so the toolkit gave each one
        // its own id.
        if (tab.button->GetId() != event.GetId()) {
            tab.page->Hide();
            continue;
        }
        tab.button->Enable(false);
        tab.button->setDefaultBitmap(m_tabActiveBitmap);
        tab.page->Show();
        tab.page->SetFocus();
        m_activeTab = static_cast<int>(i);
        break;
    }
}

void CustomTabbedPane::OnEraseBackground(wxEraseEvent&) {}

void CustomTabbedPane::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    PrepareDC(dc);
    if (m_paneBackground.IsOk())
        dc.DrawBitmap(m_paneBackground, 0, 0, false);
}
