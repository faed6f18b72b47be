#pragma once

#include "ui/wx/component/VerticalLangPopUp.h"

// The language pop-up of the main window: borderless, kept above its parent, and hidden as
// soon as the focus leaves it for anything but its own flag buttons.
class CustomFlagsBar : public VerticalLangPopUp
{
public:
    CustomFlagsBar(wxWindow* parent, int id, const wxPoint& pos);
    virtual ~CustomFlagsBar();

    // True when a focus move to that window (null: none of ours) keeps the pop-up open.
    bool keepsOpenFor(const wxWindow* focused) const;

protected:
    virtual void OnKillFocus(wxFocusEvent& event) override;
};
