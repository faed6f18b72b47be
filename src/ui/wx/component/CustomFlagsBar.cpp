/*
 * Hides the language pop-up whenever the focus moves away, unless it moves to one of its direct
 * children.
 */
#include "ui/wx/component/CustomFlagsBar.h"

#include "core/Log.h"
#include "ui/wx/ResourcesManager.h"

CustomFlagsBar::CustomFlagsBar(wxWindow* parent, int id, const wxPoint& pos)
    : VerticalLangPopUp(parent, id, wxEmptyString, pos, wxDefaultSize,
                        wxTAB_TRAVERSAL | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR)
{
    SetBackgroundColour(Tirovander::UISkin::tabDefaultBackgroundColor);
}

CustomFlagsBar::~CustomFlagsBar() {}

bool CustomFlagsBar::keepsOpenFor(const wxWindow* focused) const
{
    // Only direct children keep it open; a deeper descendant or a null window closes it.
    return focused != NULL && focused->GetParent() == this;
}

void CustomFlagsBar::OnKillFocus(wxFocusEvent& event)
{
    TV_LOG(Tirovander::LOG_DEBUG, L"OnKillFocus");
    if (keepsOpenFor(event.GetWindow()))
        return;
    Show(false);
}
