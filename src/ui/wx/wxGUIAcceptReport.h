#pragma once

#include "ui/wx/BaseAcceptReport.h"

// Asks whether the hardware statistics may be sent. Yes and No store the answer and whether
// to ask again in the options file, then close; the close box stores nothing. The modal result
// is wxID_CANCEL in every case: the answer lives in the options. Window thread only.
class wxGUIAcceptReport : public BaseAcceptReport
{
public:
    explicit wxGUIAcceptReport(wxWindow* parent);
    virtual ~wxGUIAcceptReport();

    // True when the remember box is NOT ticked (the value of "Report.reportAnswerStored").
    bool isAnswerToStore() const;

protected:
    virtual void onClickNo(wxCommandEvent& event) override;
    virtual void onClickYes(wxCommandEvent& event) override;

private:
    void storeAnswer(bool allowed);
};
