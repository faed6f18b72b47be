/*
 * Lays out the launcher's main window at fixed pixel sizes. From top to bottom it holds a bar with
 * four small bitmap buttons after a 430-pixel spacer, a gap, two stacked progress bars, and then
 * the tabbed pane beside a column with the Play and Options buttons. Every button is created with
 * a null bitmap, so it shows no image until a derived window supplies one. The constructor ends by
 * binding the window's and the controls' events to the virtual handlers through route. Each
 * handler here only calls Skip, so the toolkit's default handling goes on.
 */
#include "ui/wx/GeneratedTestFrame.h"

#include <wx/settings.h>
#include <wx/sizer.h>

#include "ui/wx/component/BitmapButton.h"
#include "ui/wx/component/CustomProgressBar.h"
#include "ui/wx/component/CustomTabbedPane.h"

namespace {

// The handlers are called through lambdas so that the derived window's overrides run.
template <class Event, class Frame>
void route(wxEvtHandler* source, const wxEventTypeTag<Event>& type, Frame* frame, void (Frame::*handler)(Event&))
{
    // The frame pointer and the member pointer are captured by value. A call through a pointer to
    // a virtual member dispatches virtually, so the derived window's override receives the event.
    source->Bind(type, [frame, handler](Event& e) { (frame->*handler)(e); });
}

} // namespace

GeneratedTestFrame::GeneratedTestFrame(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long style)
{
    // Two-step creation: the default wxFrame constructor has already run, and Create makes the
    // native window before any child is given this frame as parent.
    wxFrame::Create(parent, id, title, pos, size, style, "frame");
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    SetBackgroundColour(wxColour(128, 122, 118));

    wxBoxSizer* main = new wxBoxSizer(wxVERTICAL);
    main->Add(0, 8, 0, wxEXPAND, 0);

    // One row of eight cells, in this order: spacer, bug-report button, spacer, flags button,
    // spacer, minimize button, spacer, close button. Only the horizontal direction is flexible,
    // and wxFLEX_GROWMODE_NONE keeps the row at its natural height.
    wxFlexGridSizer* topBar = new wxFlexGridSizer(1, 8, 0, 0);
    topBar->SetFlexibleDirection(wxHORIZONTAL);
    topBar->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_NONE);
    // The 430-pixel spacer pushes the four buttons toward the right; the 11- and 5-pixel spacers
    // between them set their spacing.
    topBar->Add(430, 23, 1, wxEXPAND, 0);
    m_btnBugReport = new TransparentBitmapButton(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(19, 19), 0,
                                                 wxDefaultValidator, wxEmptyString);
    topBar->Add(m_btnBugReport, 0, 0, 0);
    topBar->Add(11, 0, 1, wxEXPAND, 5);
    m_btnFlags = new TransparentBitmapButton(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(26, 18), 0,
                                             wxDefaultValidator, wxEmptyString);
    topBar->Add(m_btnFlags, 0, wxALIGN_CENTER_VERTICAL, 0);
    topBar->Add(11, 0, 1, wxEXPAND, 0);
    m_btnMinimize = new TransparentBitmapButton(this, wxID_ANY, wxNullBitmap, wxPoint(-1, -1), wxSize(20, 19),
                                                wxCLIP_CHILDREN, wxDefaultValidator, wxEmptyString);
    topBar->Add(m_btnMinimize, 0, wxALIGN_CENTER_VERTICAL, 0);
    topBar->Add(5, 0, 1, wxEXPAND, 0);
    m_btnClose = new TransparentBitmapButton(this, wxID_ANY, wxNullBitmap, wxPoint(-1, -1), wxSize(20, 19),
                                             wxCLIP_CHILDREN, wxDefaultValidator, wxEmptyString);
    topBar->Add(m_btnClose, 0, wxALIGN_CENTER_VERTICAL, 0);
    main->Add(topBar, 0, wxEXPAND, 0);

    // A fixed 123-pixel vertical gap between the top bar and the progress bars.
    main->Add(0, 123, 0, wxEXPAND, 0);

    wxBoxSizer* progressRow = new wxBoxSizer(wxHORIZONTAL);
    progressRow->Add(16, 34, 0, wxEXPAND, 0);
    wxBoxSizer* barColumn = new wxBoxSizer(wxVERTICAL);
    // Both bars are 532 by 17 pixels. wxFIXED_MINSIZE makes that initial size their minimum, so
    // the sizer never shrinks them below it.
    m_generalProgressBar = new CustomProgressBar(this, wxID_ANY, wxDefaultPosition, wxSize(532, 17), wxTAB_TRAVERSAL);
    m_generalProgressBar->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION));
    // The toolkit refuses centring flags beside wxEXPAND; wxEXPAND gives the same place here.
    barColumn->Add(m_generalProgressBar, 0, wxFIXED_MINSIZE | wxEXPAND | wxALL, 0);
    m_detailsProgressBar = new CustomProgressBar(this, wxID_ANY, wxDefaultPosition, wxSize(532, 17), wxTAB_TRAVERSAL);
    m_detailsProgressBar->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION));
    barColumn->Add(m_detailsProgressBar, 0, wxFIXED_MINSIZE | wxEXPAND | wxALL, 0);
    progressRow->Add(barColumn, 0, wxEXPAND, 0);
    progressRow->Add(18, 0, 0, wxEXPAND, 0);
    main->Add(progressRow, 0, wxEXPAND, 0);

    main->Add(0, 7, 0, wxEXPAND, 0);

    wxBoxSizer* bottomRow = new wxBoxSizer(wxHORIZONTAL);
    wxBoxSizer* paneColumn = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* paneRow = new wxBoxSizer(wxHORIZONTAL);
    // A left margin 26 pixels wide and 190 tall, the same height as the pane beside it.
    paneRow->Add(26, 190, 0, wxEXPAND, 0);
    m_tabbedPane = new CustomTabbedPane(this, wxID_ANY, wxDefaultPosition, wxSize(421, 190), 0);
    // With the same minimum and maximum, the pane stays exactly 421 by 190 whatever room the sizer
    // offers.
    m_tabbedPane->SetMinSize(wxSize(421, 190));
    m_tabbedPane->SetMaxSize(wxSize(421, 190));
    paneRow->Add(m_tabbedPane, 0, wxEXPAND | wxALL, 0);
    paneColumn->Add(paneRow, 0, wxEXPAND, 0);
    bottomRow->Add(paneColumn, 0, wxEXPAND, 0);
    bottomRow->Add(15, 0, 0, wxEXPAND, 0);

    wxBoxSizer* buttonColumn = new wxBoxSizer(wxVERTICAL);
    buttonColumn->Add(0, 12, 0, wxEXPAND, 0);
    wxBoxSizer* playBox = new wxBoxSizer(wxVERTICAL);
    m_btnPlay = new ShapedBitmapButton(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(88, 85), 0,
                                       wxDefaultValidator, wxEmptyString);
    // Each button is centred in its own vertical box, and the column expands that box to its full
    // width.
    playBox->Add(m_btnPlay, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    buttonColumn->Add(playBox, 0, wxEXPAND, 0);
    // A 49-pixel gap between the Play button and the Options button.
    buttonColumn->Add(0, 49, 0, wxEXPAND, 0);
    wxBoxSizer* optionsBox = new wxBoxSizer(wxVERTICAL);
    m_btnOptions = new ShapedBitmapButton(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(36, 36), 0,
                                          wxDefaultValidator, wxEmptyString);
    optionsBox->Add(m_btnOptions, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    buttonColumn->Add(optionsBox, 0, wxEXPAND, 0);
    bottomRow->Add(buttonColumn, 0, 0, 0);
    main->Add(bottomRow, 0, wxEXPAND, 0);

    // The true argument deletes any earlier sizer. The frame now owns main and, through it, every
    // nested sizer.
    SetSizer(main, true);
    Layout();
    Centre(wxBOTH);

    route(this, wxEVT_CLOSE_WINDOW, this, &GeneratedTestFrame::OnClose);
    route(this, wxEVT_ERASE_BACKGROUND, this, &GeneratedTestFrame::OnEraseBackground);
    route(this, wxEVT_ICONIZE, this, &GeneratedTestFrame::OnMinimize);
    route(this, wxEVT_PAINT, this, &GeneratedTestFrame::OnPaint);
    route(m_btnFlags, wxEVT_COMMAND_BUTTON_CLICKED, this, &GeneratedTestFrame::OnBtnFlags);
    route(m_btnMinimize, wxEVT_COMMAND_BUTTON_CLICKED, this, &GeneratedTestFrame::OnBtnMinimize);
    route(m_btnClose, wxEVT_COMMAND_BUTTON_CLICKED, this, &GeneratedTestFrame::OnBtnClose);
    // These are the pane's size events, not the frame's; they go to tototata.
    route(m_tabbedPane, wxEVT_SIZE, this, &GeneratedTestFrame::tototata);
    route(m_btnPlay, wxEVT_COMMAND_BUTTON_CLICKED, this, &GeneratedTestFrame::OnBtnPlay);
    route(m_btnOptions, wxEVT_COMMAND_BUTTON_CLICKED, this, &GeneratedTestFrame::OnBtnOptions);
}

GeneratedTestFrame::~GeneratedTestFrame() {}

// Each base handler only skips, so the event continues to the toolkit's default processing. A
// derived window overrides only the handlers it needs.
void GeneratedTestFrame::OnClose(wxCloseEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::OnEraseBackground(wxEraseEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::OnMinimize(wxIconizeEvent& event)
{
    event.Skip();
}

// Because it only skips and creates no wxPaintDC, painting is left to the default handler until a
// derived window overrides this.
void GeneratedTestFrame::OnPaint(wxPaintEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::OnBtnFlags(wxCommandEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::OnBtnMinimize(wxCommandEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::OnBtnClose(wxCommandEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::tototata(wxSizeEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::OnBtnPlay(wxCommandEvent& event)
{
    event.Skip();
}

void GeneratedTestFrame::OnBtnOptions(wxCommandEvent& event)
{
    event.Skip();
}
