#pragma once

#include "ui/wx/GenericSkinnedWindow.h"

// The game's skin of the main window.
class RidevuSkinnedWindow : public GenericSkinnedWindow
{
public:
    static const int DRAGGABLE_REGION_HEIGHT = 30;

    explicit RidevuSkinnedWindow(Tirovander::wxUICore* core);
    virtual ~RidevuSkinnedWindow();

    virtual int getDraggableRegionHeight() const override;
    virtual void setNewsImage(Tirovander::ZorvanRssItem::NewsCategory category, boost::shared_ptr<NewsData>& item) override;
    // Adverts are not shown by this skin.
    virtual void setAdvertisement(const Tirovander::AdvertImageData& advert) override;
};
