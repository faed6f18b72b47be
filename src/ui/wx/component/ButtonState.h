#pragma once

// Pointer state of the skinned buttons, apart from their drawing. Window thread only.

// The state bitmap a button asks for (the drawing falls back to the default one when the asked
// bitmap is missing).
enum ButtonLook
{
    BUTTON_LOOK_DEFAULT,
    BUTTON_LOOK_HOVER,
    BUTTON_LOOK_PRESSED,
    BUTTON_LOOK_DISABLED
};

// Hover follows the pointer entering and leaving the button's rectangle; a click needs a press
// on the button that leaving the rectangle did not cancel.
struct TransparentButtonState
{
    bool pressed = false;
    bool hover = false;

    ButtonLook look(bool enabled) const;
    void press() { pressed = true; }
    // True when the release makes a click.
    bool release();
    // Coming back with the button held counts as pressed only when the button has the focus.
    void enter(bool leftDown, bool focused);
    void leave();
};

// Hover follows the pointer over the button's shape; every release over the shape clicks (the
// toolkit sends a release to the pressed button wherever the pointer went).
struct ShapedButtonState
{
    bool pressed = false;
    bool hover = false;

    ButtonLook look(bool enabled) const;
    void press() { pressed = true; }
    bool release(bool insideShape);
    // True when the state changed (the button repaints).
    bool leave();
    bool move(bool insideShape, bool leftDown, bool focused);
};
