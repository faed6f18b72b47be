/*
 * Derives the progress bar's numbers from a clamped ratio. setRatio and setMaxRange refresh the
 * cached filling value (setRatio also refreshes the percentage) and report whether either one
 * moved, so the bar repaints only then. filledWidth turns the cached filling value into pixels.
 */
#include "ui/wx/component/ProgressBarModel.h"

#include <cmath>
#include <cstdint>

bool ProgressBarModel::setRatio(float ratio)
{
    if (std::isnan(ratio) || ratio < 0.0f)
        m_ratio = 0.0f;
    else if (ratio > 1.0f)
        m_ratio = 1.0f;
    else
        m_ratio = ratio;

    // Both values are compared because they can move apart. With a range under 100 a small ratio
    // step can change the percentage but not the filling, and with a range over 100 the reverse
    // can happen.
    bool changed = false;
    const unsigned int filling = computeFillingValue();
    if (filling != m_fillingValue) {
        m_fillingValue = filling;
        changed = true;
    }
    const unsigned int percent = computePercent();
    if (percent != m_displayedPercent) {
        m_displayedPercent = percent;
        changed = true;
    }
    return changed;
}

bool ProgressBarModel::setMaxRange(unsigned int maxRange)
{
    if (maxRange == 0 || maxRange == m_maxRange)
        return false;
    m_maxRange = maxRange;
    // The percentage depends on the ratio alone, so a new range refreshes the precision and the
    // filling but never the percentage.
    const float precision = computeDisplayPrecision();
    if (precision != m_ratioDisplayPrecision)
        m_ratioDisplayPrecision = precision;
    const unsigned int filling = computeFillingValue();
    if (filling == m_fillingValue)
        return false;
    m_fillingValue = filling;
    return true;
}

unsigned int ProgressBarModel::computeFillingValue() const
{
    const float product = static_cast<float>(m_maxRange) * m_ratio;
    // lround rounds halves away from zero: ratio 0.5 with range 3 gives 1.5, which is filled as 2.
    return static_cast<unsigned int>(std::lround(product));
}

unsigned int ProgressBarModel::computePercent() const
{
    const float product = 100.0f * m_ratio;
    return static_cast<unsigned int>(std::lround(product));
}

float ProgressBarModel::computeDisplayPrecision() const
{
    return m_maxRange == 0 ? 0.0f : 1.0f / static_cast<float>(m_maxRange);
}

int ProgressBarModel::filledWidth(int backgroundWidth) const
{
    const int width = fillingWidth(backgroundWidth);
    if (m_maxRange == 0 || width <= 0)
        return 0;
    // The 64-bit product keeps filling times width from overflowing. For example, filling 30 of
    // range 100 in a 250-pixel picture gives width 200, so 30 * 200 / 100 = 60 pixels.
    const uint64_t product = static_cast<uint64_t>(m_fillingValue) * static_cast<uint64_t>(width);
    return static_cast<int>(product / m_maxRange);
}
