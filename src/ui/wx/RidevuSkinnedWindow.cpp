#include "ui/wx/RidevuSkinnedWindow.h"

RidevuSkinnedWindow::RidevuSkinnedWindow(Tirovander::wxUICore* core) : GenericSkinnedWindow(core) {}

RidevuSkinnedWindow::~RidevuSkinnedWindow() {}

int RidevuSkinnedWindow::getDraggableRegionHeight() const
{
    return DRAGGABLE_REGION_HEIGHT;
}

void RidevuSkinnedWindow::setAdvertisement(const Tirovander::AdvertImageData&) {}
