/*
 * Stores the user's answer to the statistics question. Yes and No both call storeAnswer, which
 * writes the answer and the ask-again flag to the options, saves them and then closes the dialog.
 */
#include "ui/wx/wxGUIAcceptReport.h"

#include <wx/checkbox.h>

#include "core/Log.h"
#include "core/Options.h"
#include "i18n/Translator.h"

wxGUIAcceptReport::wxGUIAcceptReport(wxWindow* parent)
    : BaseAcceptReport(parent, wxID_ANY, trans_wx("I18N_MATERIAL_STAT"), wxDefaultPosition, wxDefaultSize,
                       wxDEFAULT_DIALOG_STYLE)
{
}

wxGUIAcceptReport::~wxGUIAcceptReport()
{
    TV_LOG(Tirovander::LOG_DEBUG, L"Sortie de la popup des rapports");
}

bool wxGUIAcceptReport::isAnswerToStore() const
{
    return !m_chkRememberAnswer->GetValue();
}

void wxGUIAcceptReport::storeAnswer(bool allowed)
{
    Tirovander::Options* options = Tirovander::Singleton<Tirovander::Options>::getInstance();
    options->set<bool>("Report.reportAllowed", allowed);
    options->set<bool>("Report.reportAnswerStored", isAnswerToStore());
    // Both keys are set before a single save so they are written together.
    options->save();
    // Non-forced close: the close event can still be vetoed by a handler.
    Close(false);
}

void wxGUIAcceptReport::onClickYes(wxCommandEvent&)
{
    TV_LOG(Tirovander::LOG_DEBUG, L"clic sur le bouton OUI");
    storeAnswer(true);
}

void wxGUIAcceptReport::onClickNo(wxCommandEvent&)
{
    TV_LOG(Tirovander::LOG_DEBUG, L"clic sur le bouton NON");
    storeAnswer(false);
}
