/*
 * Keeps the scroll offset, the percentage and the thumb's top in step. Scrolls, wheel turns and
 * track presses change the offset and derive the percentage from it, while a thumb drag sets the
 * percentage and derives the offset. Every limit counts against viewHeight, the content
 * rectangle's height, so layout must run before scrolling has meaningful bounds.
 */
#include "ui/wx/component/ScrollModel.h"

#include <algorithm>

void ScrollModel::setPartSizes(int arrowWidth, int arrowHeight, int thumbWidth, int thumbHeight)
{
    m_arrowWidth = arrowWidth;
    m_arrowHeight = arrowHeight;
    m_thumbWidth = thumbWidth;
    m_thumbHeight = thumbHeight;
}

void ScrollModel::layout(int width, int height)
{
    m_upX = width - m_arrowWidth;
    m_upY = 3;
    m_downX = width - m_arrowWidth;
    // Arrows sit 3 pixels inside the top and bottom edges, and the track leaves 3 more pixels
    // before each arrow. For example, height 200 with arrow height 14 puts the track at y 20, 160
    // pixels tall, and the down arrow at 183.
    m_downY = height - m_arrowHeight - 3;
    m_trackRect.x = width - m_arrowWidth;
    m_trackRect.y = m_arrowHeight + 6;
    m_trackRect.width = m_arrowWidth;
    m_trackRect.height = height - 2 * m_arrowHeight - 12;
    // Centres the thumb across the arrow column.
    m_thumbX = (width - m_arrowWidth) + (m_arrowWidth - m_thumbWidth) / 2;
    m_thumbY = m_arrowHeight + 6;
    m_scrollbarRect.x = width - (m_arrowWidth + 3);
    m_scrollbarRect.y = 0;
    m_scrollbarRect.width = m_arrowWidth + 3;
    m_scrollbarRect.height = height;
    m_contentRect.x = 0;
    m_contentRect.y = 0;
    m_contentRect.width = width - (m_arrowWidth + 3);
    m_contentRect.height = height;
}

bool ScrollModel::scrollDown(int pixels)
{
    // The step is capped by what is left: content 500, view 200 and offset 290 leave 10, so a
    // 15-pixel step only reaches 300.
    const int remaining = m_contentHeight - viewHeight() - m_offset;
    if (remaining <= 0)
        return false;
    m_offset += std::min(pixels, remaining);
    updateFromOffset();
    return true;
}

bool ScrollModel::scrollUp(int pixels)
{
    if (m_offset <= 0)
        return false;
    m_offset = m_offset > pixels ? m_offset - pixels : 0;
    updateFromOffset();
    return true;
}

int ScrollModel::thumbTravelY() const
{
    return m_trackRect.y + (m_trackRect.height - m_thumbHeight) * m_percent / 100;
}

void ScrollModel::updateFromOffset()
{
    const int range = m_contentHeight - viewHeight();
    if (range <= 0) {
        m_percent = 0;
        return;
    }
    // Truncates: offset 150 of a 300 range gives 50. When there is nothing to scroll, the thumb
    // stays where it is.
    m_percent = m_offset * 100 / range;
    m_thumbY = thumbTravelY();
}

void ScrollModel::updateFromThumbPositionPercent()
{
    const int content = m_contentHeight;
    const int view = viewHeight();
    if (content <= view) {
        m_offset = 0;
        return;
    }
    // An offset past the end, left over after the content shrank, is pulled back to the end
    // without reading the percentage or moving the thumb.
    if (m_offset > content - view) {
        m_offset = content - view;
        return;
    }
    // Content 500, view 200 and percent 50 give offset 150.
    m_offset = (content - view) * m_percent / 100;
    m_thumbY = thumbTravelY();
}

bool ScrollModel::wheel(int rotation, int delta)
{
    // A turn smaller than delta, or a zero delta, counts as no notch and scrolls nothing.
    const int notches = delta != 0 ? rotation / delta : 0;
    if (notches > 0)
        return scrollUp(WHEEL_STEP);
    if (notches < 0)
        return scrollDown(WHEEL_STEP);
    return false;
}

bool ScrollModel::trackClick(int y)
{
    // A press level with the thumb's top scrolls up.
    return y > m_thumbY ? scrollDown(TRACK_CLICK_STEP) : scrollUp(TRACK_CLICK_STEP);
}

bool ScrollModel::dragThumbTo(int y)
{
    const int travel = m_trackRect.height - m_thumbHeight;
    // A track no taller than the thumb leaves nothing to drag.
    if (travel <= 0)
        return false;
    const int half = m_thumbHeight / 2;
    const int low = m_trackRect.y + half;
    const int high = m_trackRect.y + m_trackRect.height - 1 - half;
    // Holds the pointer to the thumb's centre line within the track. For example, a track at 20
    // that is 160 tall with a 20-pixel thumb gives travel 140; pointer 100 puts the top at 90 and
    // the percentage at 70 * 100 / 140 = 50.
    const int target = std::max(low, std::min(y, high));
    if (target - half == m_thumbY)
        return false;
    m_percent = (target - half - m_trackRect.y) * 100 / travel;
    updateFromThumbPositionPercent();
    return true;
}
