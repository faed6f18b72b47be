#pragma once

// The arithmetic of the skinned progress bar, apart from its drawing: a ratio within 0..1, the
// number of filling pixels out of maxRange and the percentage shown.
class ProgressBarModel
{
public:
    // Pixels of the bar's own picture around the filling area.
    static const int FILLING_X = 4;
    static const int FILLING_Y = 2;
    static const int FILLING_HEIGHT = 13;
    static const int FILLING_MARGIN = 50;
    static const int TEXT_RIGHT_MARGIN = 6;

    ProgressBarModel() = default;

    // Clamps the ratio (NaN counts as 0) and returns true when the filling or the percentage
    // changed, that is when the bar must repaint.
    bool setRatio(float ratio);
    // Ignored for 0 or the current range; true when the filling changed.
    bool setMaxRange(unsigned int maxRange);

    float ratio() const { return m_ratio; }
    unsigned int maxRange() const { return m_maxRange; }
    unsigned int fillingValue() const { return m_fillingValue; }
    unsigned int displayedPercent() const { return m_displayedPercent; }
    float ratioDisplayPrecision() const { return m_ratioDisplayPrecision; }
    void setFillingValue(unsigned int value) { m_fillingValue = value; }
    void setDisplayedPercent(unsigned int value) { m_displayedPercent = value; }

    unsigned int computeFillingValue() const;
    unsigned int computePercent() const;
    float computeDisplayPrecision() const;

    // Width of the filling area in a bar picture of that width, and the filled part of it.
    static int fillingWidth(int backgroundWidth) { return backgroundWidth - FILLING_MARGIN; }
    int filledWidth(int backgroundWidth) const;
    // Left edge of the percentage text of that width, and of a label centred over the filling.
    static int percentTextX(int backgroundWidth, int textWidth) { return backgroundWidth - TEXT_RIGHT_MARGIN - textWidth; }
    static int labelX(int backgroundWidth, int labelWidth) { return (fillingWidth(backgroundWidth) - labelWidth) / 2 + FILLING_X; }
    static int textY(int textHeight) { return (FILLING_HEIGHT - textHeight) / 2 + FILLING_Y; }

private:
    float m_ratio = 0.0f;
    unsigned int m_maxRange = 100;
    unsigned int m_fillingValue = 0;
    unsigned int m_displayedPercent = 0;
    float m_ratioDisplayPrecision = 0.0f;
};
