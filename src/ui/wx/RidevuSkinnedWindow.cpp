/*
 * Skins the main window for this game. The constructor loads four news pictograms once, and
 * setNewsImage hands one of them to an entry by category. All entries of a category share the same
 * bitmap through the pointer.
 */
#include "ui/wx/RidevuSkinnedWindow.h"

#include "ui/wx/ListData.h"
#include "ui/wx/ResourcesManager.h"

RidevuSkinnedWindow::RidevuSkinnedWindow(Tirovander::wxUICore* core) : GenericSkinnedWindow(core)
{
    // A name that no registered resource set defines yields an invalid bitmap. News entries with
    // an invalid picture are then drawn without it.
    m_newsPictureQuesk.reset(new wxBitmap(skinBitmap("NEWS_QUESK")));
    m_newsPictureVarnu.reset(new wxBitmap(skinBitmap("NEWS_VARNU")));
    m_newsPictureZq.reset(new wxBitmap(skinBitmap("NEWS_ZQ")));
    m_newsPictureZorvan.reset(new wxBitmap(skinBitmap("NEWS_ZORVAN")));
}

RidevuSkinnedWindow::~RidevuSkinnedWindow() {}

int RidevuSkinnedWindow::getDraggableRegionHeight() const
{
    return DRAGGABLE_REGION_HEIGHT;
}

void RidevuSkinnedWindow::setNewsImage(Tirovander::ZorvanRssItem::NewsCategory category, boost::shared_ptr<NewsData>& item)
{
    switch (category) {
    case Tirovander::ZorvanRssItem::NEWS_CATEGORY_QUESK:
        item->m_picture = m_newsPictureQuesk;
        break;
    // The PELMAR category uses the NEWS_ZQ picture.
    case Tirovander::ZorvanRssItem::NEWS_CATEGORY_PELMAR:
        item->m_picture = m_newsPictureZq;
        break;
    case Tirovander::ZorvanRssItem::NEWS_CATEGORY_VARNU:
        item->m_picture = m_newsPictureVarnu;
        break;
    // Any category not listed above, including the Zorvan one, gets the NEWS_ZORVAN picture.
    default:
        item->m_picture = m_newsPictureZorvan;
        break;
    }
}

// The advert data is ignored.
void RidevuSkinnedWindow::setAdvertisement(const Tirovander::AdvertImageData&) {}
