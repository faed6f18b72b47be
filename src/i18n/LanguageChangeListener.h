#pragma once

#include "i18n/i18n.h"

namespace Tirovander {

namespace i18n {

// Told of every setLocale, on the thread that called it. The core registers itself at start
// and unregisters (null) before it is destroyed.
class LanguageChangeListener
{
public:
    virtual ~LanguageChangeListener() {}
    virtual void onLanguageChanged(Language language, Country country) = 0;
};

void setLanguageChangeListener(LanguageChangeListener* listener);

} // namespace i18n

} // namespace Tirovander
