/*
 * State transitions for the two button kinds; the buttons call them from their mouse handlers and
 * repaint when told to.
 */
#include "ui/wx/component/ButtonState.h"

ButtonLook TransparentButtonState::look(bool enabled) const
{
    if (!enabled)
        return BUTTON_LOOK_DISABLED;
    // A pressed button shows as pressed even when hover is off.
    if (pressed)
        return BUTTON_LOOK_PRESSED;
    if (hover)
        return BUTTON_LOOK_HOVER;
    return BUTTON_LOOK_DEFAULT;
}

bool TransparentButtonState::release()
{
    const bool click = pressed;
    pressed = false;
    return click;
}

void TransparentButtonState::enter(bool leftDown, bool focused)
{
    hover = true;
    pressed = leftDown && focused;
}

void TransparentButtonState::leave()
{
    pressed = false;
    hover = false;
}

ButtonLook ShapedButtonState::look(bool enabled) const
{
    if (!enabled)
        return BUTTON_LOOK_DISABLED;
    // The pressed look only shows while the pointer is also over the shape.
    if (hover && pressed)
        return BUTTON_LOOK_PRESSED;
    if (hover)
        return BUTTON_LOOK_HOVER;
    return BUTTON_LOOK_DEFAULT;
}

bool ShapedButtonState::release(bool insideShape)
{
    pressed = false;
    return insideShape;
}

bool ShapedButtonState::leave()
{
    if (!hover)
        return false;
    hover = false;
    return true;
}

bool ShapedButtonState::move(bool insideShape, bool leftDown, bool focused)
{
    // Motion that stays on the same side of the shape's edge changes nothing, so it causes no
    // repaint.
    if (insideShape == hover)
        return false;
    // Recomputed at each crossing, so leaving the shape with the button held clears the press.
    pressed = insideShape && leftDown && focused;
    hover = insideShape;
    return true;
}
