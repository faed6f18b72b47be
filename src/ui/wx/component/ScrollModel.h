#pragma once

// The scroll arithmetic of the scrolling panel, apart from its drawing: layout of the strip
// along the right edge, the content offset, the position in percent and the thumb's place.
// All divisions truncate toward zero.
struct ScrollRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class ScrollModel
{
public:
    static const int ARROW_STEP = 5;
    static const int TRACK_CLICK_STEP = 15;
    static const int WHEEL_STEP = 10;

    // Arrow and thumb sizes come from their pictures.
    void setPartSizes(int arrowWidth, int arrowHeight, int thumbWidth, int thumbHeight);
    // Recomputes the rectangles for a panel of that size; the thumb goes to the top of the
    // track, the offset and the percentage stay.
    void layout(int width, int height);

    // The subclass's content height.
    void setContentHeight(int height) { m_contentHeight = height; }
    int contentHeight() const { return m_contentHeight; }
    int viewHeight() const { return m_contentRect.height; }

    // Each returns true when the offset changed (the panel repaints).
    bool scrollDown(int pixels);
    bool scrollUp(int pixels);
    void updateFromOffset();
    // Re-reads the offset from the percentage after the content changed.
    void updateFromThumbPositionPercent();
    bool scrollbarNeeded() const { return m_contentHeight > viewHeight(); }
    // A wheel turn of rotation / delta notches: 10 pixels up or down whatever its size.
    bool wheel(int rotation, int delta);
    // A press on the track at y: 15 pixels down below the thumb's top edge, up otherwise.
    bool trackClick(int y);
    // A thumb drag with the pointer at y; true when the percentage changed.
    bool dragThumbTo(int y);

    const ScrollRect& contentRect() const { return m_contentRect; }
    const ScrollRect& trackRect() const { return m_trackRect; }
    const ScrollRect& scrollbarRect() const { return m_scrollbarRect; }
    int upArrowX() const { return m_upX; }
    int upArrowY() const { return m_upY; }
    int downArrowX() const { return m_downX; }
    int downArrowY() const { return m_downY; }
    int thumbX() const { return m_thumbX; }
    int thumbY() const { return m_thumbY; }
    int offset() const { return m_offset; }
    int percent() const { return m_percent; }
    void setOffset(int offset) { m_offset = offset; }
    void setPercent(int percent) { m_percent = percent; }

private:
    int thumbTravelY() const;

    int m_arrowWidth = 0;
    int m_arrowHeight = 0;
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
    int m_contentHeight = 0;
    ScrollRect m_contentRect;
    ScrollRect m_trackRect;
    ScrollRect m_scrollbarRect;
    int m_upX = 0;
    int m_upY = 0;
    int m_downX = 0;
    int m_downY = 0;
    int m_thumbX = 0;
    int m_thumbY = 0;
    int m_offset = 0;
    int m_percent = 0;
};
