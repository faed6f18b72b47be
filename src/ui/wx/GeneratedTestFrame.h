#pragma once

#include <wx/frame.h>

class CustomProgressBar;
class CustomTabbedPane;
class ShapedBitmapButton;
class TransparentBitmapButton;

// Generated form of the launcher's main window: every control at its fixed pixel place, and
// the window's and controls' events routed to virtual handlers that only let the event go on.
// The skinned window derives from it, gives the controls their bitmaps and overrides the
// handlers. Window thread only.
class GeneratedTestFrame : public wxFrame
{
public:
    GeneratedTestFrame(wxWindow* parent, int id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style);
    virtual ~GeneratedTestFrame();

protected:
    virtual void OnClose(wxCloseEvent& event);
    virtual void OnEraseBackground(wxEraseEvent& event);
    virtual void OnMinimize(wxIconizeEvent& event);
    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnBtnFlags(wxCommandEvent& event);
    virtual void OnBtnMinimize(wxCommandEvent& event);
    virtual void OnBtnClose(wxCommandEvent& event);
    virtual void tototata(wxSizeEvent& event);
    virtual void OnBtnPlay(wxCommandEvent& event);
    virtual void OnBtnOptions(wxCommandEvent& event);

public:
    TransparentBitmapButton* m_btnBugReport;
    TransparentBitmapButton* m_btnFlags;
    TransparentBitmapButton* m_btnMinimize;
    TransparentBitmapButton* m_btnClose;
    CustomProgressBar* m_generalProgressBar;
    CustomProgressBar* m_detailsProgressBar;
    CustomTabbedPane* m_tabbedPane;
    ShapedBitmapButton* m_btnPlay;
    ShapedBitmapButton* m_btnOptions;
};
