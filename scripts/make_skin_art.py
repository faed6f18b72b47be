#!/usr/bin/python3
"""Draws every picture of the launcher window's skin into src/ui/wx/resources.

Run it by hand after changing the art (needs python3-pil and fonts-dejavu-core); the PNGs it
writes are committed and compiled into the program. Each picture is drawn at four times its
size and scaled down, so edges are smooth. Shaped pictures keep their outside pixels exactly
transparent black (the window and button shapes are cut where the colour is black), and no
opaque pixel is pure black.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src", "ui", "wx", "resources")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SS = 4  # supersampling factor

# Palette: warm dark bronze frame, taupe panels, amber and gold accents.
FRAME_DARK = (29, 25, 20)
FRAME_MID = (52, 45, 38)
FRAME_LIGHT = (84, 73, 61)
TAUPE = (128, 122, 118)
TAUPE_LIGHT = (156, 148, 143)
TAUPE_DARK = (123, 115, 110)
GOLD = (224, 178, 84)
GOLD_LIGHT = (255, 226, 150)
GOLD_DARK = (150, 104, 40)
AMBER = (255, 170, 40)
EMBER = (196, 82, 28)


def font(name, size):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def canvas(w, h, colour=(0, 0, 0, 0)):
    img = Image.new("RGBA", (w * SS, h * SS), colour)
    return img, ImageDraw.Draw(img)


def finish(img, w, h, shaped=True, hard_alpha=False):
    """Scales the supersampled picture down and enforces the mask rules."""
    small = img.resize((w, h), Image.LANCZOS)
    px = small.load()
    for y in range(h):
        for x in range(w):
            r, g, b, a = px[x, y]
            if hard_alpha:
                a = 255 if a >= 128 else 0
            if a == 0:
                px[x, y] = (0, 0, 0, 0)
            elif (r, g, b) == (0, 0, 0):
                px[x, y] = (1, 1, 1, a)
            else:
                px[x, y] = (r, g, b, a if shaped else 255)
    return small


def lerp(c1, c2, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c1, c2))


def vgradient(draw, box, top, bottom):
    x0, y0, x1, y1 = box
    span = max(1, y1 - y0)
    for y in range(y0, y1):
        draw.line([(x0, y), (x1 - 1, y)], fill=lerp(top, bottom, (y - y0) / span))


def rounded_mask(size, box, radius):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).rounded_rectangle(box, radius=radius, fill=255)
    return mask


def paste_gradient(img, box, top, bottom, radius=0):
    """Fills a (rounded) box with a vertical gradient."""
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    vgradient(ImageDraw.Draw(layer), box, top + (255,), bottom + (255,))
    mask = rounded_mask(img.size, box, radius) if radius else None
    if mask is None:
        mask = Image.new("L", img.size, 0)
        ImageDraw.Draw(mask).rectangle(box, fill=255)
    img.paste(layer, (0, 0), mask)


def centred_text(draw, centre, text, fnt, fill, shadow=None, offset=(0, 0)):
    left, top, right, bottom = draw.textbbox((0, 0), text, font=fnt)
    x = centre[0] - (right - left) / 2 - left + offset[0]
    y = centre[1] - (bottom - top) / 2 - top + offset[1]
    if shadow:
        draw.text((x + SS, y + SS), text, font=fnt, fill=shadow)
    draw.text((x, y), text, font=fnt, fill=fill)


def save(img, folder, name):
    path = os.path.join(OUT, folder)
    os.makedirs(path, exist_ok=True)
    img.save(os.path.join(path, name), optimize=True)


# ---------------------------------------------------------------- window skin

def hero_scene(w, h):
    """The banner between the top bar and the progress bars: dusk over mountains."""
    img = Image.new("RGBA", (w, h))
    d = ImageDraw.Draw(img)
    vgradient(d, (0, 0, w, h), (34, 52, 78, 255), (214, 132, 62, 255))
    # Sun glow behind the peaks.
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    cx, cy = int(w * 0.72), int(h * 0.78)
    for r in range(int(h * 0.9), 0, -SS * 2):
        t = r / (h * 0.9)
        gd.ellipse([cx - r * 1.6, cy - r, cx + r * 1.6, cy + r], fill=(255, 200, 110, int(70 * (1 - t) ** 1.5)))
    img = Image.alpha_composite(img, glow)
    d = ImageDraw.Draw(img)
    # Three ranges of peaks, farther ones lighter.
    ranges = [
        ((96, 74, 86), 0.50, 11, 0.28),
        ((66, 48, 56), 0.64, 7, 0.22),
        ((40, 31, 33), 0.80, 5, 0.18),
    ]
    for colour, base, seed, amp in ranges:
        pts = [(0, h)]
        steps = 48
        for i in range(steps + 1):
            x = w * i / steps
            y = h * base - h * amp * (
                0.55 * math.sin(i * 0.61 + seed) + 0.30 * math.sin(i * 1.37 + seed * 2) + 0.15 * math.sin(i * 3.1 + seed)
            )
            pts.append((x, y))
        pts.append((w, h))
        d.polygon(pts, fill=colour + (255,))
    return img


def window_skin():
    W, H = 566, 409
    img, d = canvas(W, H)
    s = SS
    # Outer frame with rounded corners.
    paste_gradient(img, (0, 0, W * s - 1, H * s - 1), FRAME_MID, FRAME_DARK, radius=8 * s)
    # Top bar band: slightly lighter, with a gold rule under it.
    paste_gradient(img, (s * 1, s * 1, W * s - s - 1, 31 * s), (70, 60, 50), (38, 33, 27), radius=7 * s)
    d.line([(10 * s, 31 * s), (W * s - 10 * s, 31 * s)], fill=GOLD_DARK + (255,), width=s)
    # Title at the left of the top bar.
    centred_text(d, (64 * s, 19 * s), "VARNU", font("DejaVuSerif-Bold.ttf", 15 * s), GOLD_LIGHT + (255,),
                 shadow=(20, 14, 8, 255))
    d.text((104 * s, 13 * s), "LAUNCHER", font=font("DejaVuSans-Bold.ttf", 9 * s), fill=(190, 176, 158, 255))
    # Banner from y 33 to 148.
    bx0, by0, bx1, by1 = 8, 34, W - 8, 148
    scene = hero_scene((bx1 - bx0) * s, (by1 - by0) * s)
    img.paste(scene, (bx0 * s, by0 * s), rounded_mask(scene.size, (0, 0, scene.size[0] - 1, scene.size[1] - 1), 5 * s))
    d.rounded_rectangle([bx0 * s, by0 * s, bx1 * s, by1 * s], radius=5 * s, outline=GOLD_DARK + (255,), width=s)
    # Logo over the banner, with a soft dark halo for contrast.
    logo_font = font("DejaVuSerif-Bold.ttf", 46 * s)
    halo = Image.new("RGBA", img.size, (0, 0, 0, 0))
    hd = ImageDraw.Draw(halo)
    centred_text(hd, (150 * s, 80 * s), "VARNU", logo_font, (10, 6, 4, 200))
    halo = halo.filter(ImageFilter.GaussianBlur(6 * s))
    img = Image.alpha_composite(img, halo)
    d = ImageDraw.Draw(img)
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ld = ImageDraw.Draw(layer)
    centred_text(ld, (150 * s, 80 * s), "VARNU", logo_font, (255, 255, 255, 255))
    gold = Image.new("RGBA", img.size, (0, 0, 0, 0))
    vgradient(ImageDraw.Draw(gold), (0, 56 * s, W * s, 104 * s), GOLD_LIGHT + (255,), GOLD_DARK + (255,))
    img.paste(gold, (0, 0), layer.split()[3])
    d = ImageDraw.Draw(img)
    centred_text(d, (150 * s, 116 * s), "CHRONICLES OF THE EMBER COAST", font("DejaVuSans-Bold.ttf", 9 * s),
                 (255, 236, 200, 255), shadow=(30, 18, 10, 230))
    # Plate behind the two progress bars (bars at x 16, y 154 and 171, 532 x 17 each).
    paste_gradient(img, (10 * s, 151 * s, 554 * s, 191 * s), (44, 38, 32), (34, 29, 24), radius=5 * s)
    d.rounded_rectangle([10 * s, 151 * s, 554 * s, 191 * s], radius=5 * s, outline=(90, 78, 64, 255), width=s)
    # Tabbed pane (x 26, y 195, 421 x 190): tab strip and taupe content box (content panel at
    # (32, 223), 410 x 161).
    px0, py0 = 26, 195
    paste_gradient(img, ((px0) * s, (py0) * s, (px0 + 421) * s - 1, (py0 + 190) * s - 1), (58, 50, 42), (40, 34, 28),
                   radius=6 * s)
    d.rounded_rectangle([px0 * s, py0 * s, (px0 + 421) * s - 1, (py0 + 190) * s - 1], radius=6 * s,
                        outline=(96, 84, 70, 255), width=s)
    cx0, cy0 = px0 + 6, py0 + 28
    d.rectangle([(cx0 - 1) * s, (cy0 - 1) * s, (cx0 + 410 + 1) * s - 1, (cy0 + 161 + 1) * s - 1], fill=TAUPE_DARK + (255,))
    d.rectangle([cx0 * s, cy0 * s, (cx0 + 410) * s - 1, (cy0 + 161) * s - 1], fill=TAUPE + (255,))
    # Play button recess (462, 207, 88 x 85) and options recess (488, 341, 36 x 36).
    for (x, y, w, h) in ((462, 207, 88, 85), (488, 341, 36, 36)):
        cxp, cyp = (x + w / 2) * s, (y + h / 2) * s
        r = (min(w, h) / 2 + 5) * s
        d.ellipse([cxp - r, cyp - r, cxp + r, cyp + r], fill=(22, 18, 14, 255), outline=GOLD_DARK + (255,), width=s)
        r2 = r - 2 * s
        d.ellipse([cxp - r2, cyp - r2, cxp + r2, cyp + r2], outline=(70, 58, 44, 255), width=s)
    # Fine gold border of the whole window.
    d.rounded_rectangle([s // 2, s // 2, W * s - s // 2 - 1, H * s - s // 2 - 1], radius=8 * s,
                        outline=GOLD_DARK + (255,), width=s)
    return finish(img, W, H, hard_alpha=True)


# ---------------------------------------------------------------- buttons

def title_button(kind, state):
    """Close and minimise buttons of the top bar, 20 x 19."""
    w, h = 20, 19
    img, d = canvas(w, h)
    s = SS
    if kind == "close":
        base = {"default": ((122, 52, 38), (78, 30, 22)), "over": ((214, 84, 56), (150, 48, 30)),
                "pressed": ((96, 36, 26), (130, 46, 32))}[state]
    else:
        base = {"default": ((96, 84, 70), (58, 50, 42)), "over": ((150, 132, 108), (96, 84, 70)),
                "pressed": ((52, 45, 38), (82, 72, 60))}[state]
    paste_gradient(img, (0, 0, w * s - 1, h * s - 1), base[0], base[1], radius=4 * s)
    d.rounded_rectangle([0, 0, w * s - 1, h * s - 1], radius=4 * s, outline=GOLD_DARK + (255,), width=s)
    ink = (255, 240, 220, 255)
    off = s if state == "pressed" else 0
    if kind == "close":
        m = 6 * s
        d.line([(m + off, m + off), (w * s - m + off, h * s - m + off)], fill=ink, width=2 * s)
        d.line([(w * s - m + off, m + off), (m + off, h * s - m + off)], fill=ink, width=2 * s)
    else:
        d.rectangle([6 * s + off, 12 * s + off, 14 * s + off, 14 * s + off], fill=ink)
    return finish(img, w, h)


def gem_button(w, h, state, disabled=False):
    """Round base of the shaped buttons; returns the image and its draw context."""
    img, d = canvas(w, h)
    s = SS
    cx, cy = w * s / 2, h * s / 2
    r = min(w, h) * s / 2 - s * 0.5
    if disabled:
        rim, top, bottom = (92, 88, 84), (120, 116, 112), (70, 66, 62)
    elif state == "over":
        rim, top, bottom = GOLD_LIGHT, (255, 200, 90), (214, 96, 24)
    elif state == "pressed":
        rim, top, bottom = GOLD, (168, 70, 18), (232, 146, 48)
    else:
        rim, top, bottom = GOLD, (246, 176, 62), (176, 70, 20)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=rim + (255,))
    r2 = r - 2.5 * s
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    vgradient(ImageDraw.Draw(layer), (0, int(cy - r2), img.size[0], int(cy + r2)), top + (255,), bottom + (255,))
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).ellipse([cx - r2, cy - r2, cx + r2, cy + r2], fill=255)
    img.paste(layer, (0, 0), mask)
    # Gloss on the upper half.
    gloss = Image.new("RGBA", img.size, (0, 0, 0, 0))
    gd = ImageDraw.Draw(gloss)
    alpha = 40 if disabled else (90 if state != "pressed" else 30)
    gd.ellipse([cx - r2 * 0.8, cy - r2 * 0.95, cx + r2 * 0.8, cy + r2 * 0.1], fill=(255, 255, 255, alpha))
    img = Image.alpha_composite(img, gloss)
    return img, ImageDraw.Draw(img), (cx, cy, r2)


PLAY_WORDS = {"EN": "PLAY", "FR": "JOUER", "DE": "SPIELEN", "ES": "JUGAR", "IT": "GIOCA", "PT": "JOGAR"}


def play_button(lang, state):
    w, h = 88, 85
    disabled = state == "disabled"
    img, d, (cx, cy, r) = gem_button(w, h, state, disabled)
    s = SS
    off = s if state == "pressed" else 0
    ink = (150, 144, 138, 255) if disabled else (255, 250, 238, 255)
    shade = (60, 56, 52, 255) if disabled else (96, 36, 8, 255)
    # Play triangle.
    t = 13 * s
    ty = cy - 9 * s + off
    tri = [(cx - t * 0.6 + off, ty - t), (cx - t * 0.6 + off, ty + t), (cx + t + off, ty)]
    d.polygon(tri, fill=ink)
    if not disabled:
        word = PLAY_WORDS[lang]
        size = 13 if len(word) <= 5 else 11
        centred_text(d, (cx + off, cy + 20 * s + off), word, font("DejaVuSans-Bold.ttf", size * s), ink, shadow=shade)
    return finish(img, w, h)


def options_button(state):
    w, h = 36, 36
    disabled = state == "disabled"
    img, d, (cx, cy, r) = gem_button(w, h, state, disabled)
    s = SS
    off = s * 0.5 if state == "pressed" else 0
    ink = (124, 118, 112, 255) if disabled else (255, 248, 234, 255)
    # Gear: ring with eight teeth.
    teeth, ro, ri = 8, 11 * s, 7.5 * s
    pts = []
    for i in range(teeth * 2):
        a = math.pi * i / teeth
        rad = ro if i % 2 == 0 else ri
        for da in (-0.16, 0.16):
            pts.append((cx + off + rad * math.cos(a + da), cy + off + rad * math.sin(a + da)))
    d.polygon(pts, fill=ink)
    hole = 3.6 * s
    hole_colour = (118, 112, 108, 255) if disabled else (200, 100, 30, 255)
    d.ellipse([cx + off - hole, cy + off - hole, cx + off + hole, cy + off + hole], fill=hole_colour)
    return finish(img, w, h)


def bug_button(over):
    w, h = 19, 19
    img, d = canvas(w, h)
    s = SS
    ink = (255, 214, 120, 255) if over else (206, 188, 158, 255)
    cx, cy = w * s / 2, h * s / 2 + s
    for dy, slant in ((-2, -2), (1, 0), (4, 2)):
        d.line([(cx - 3 * s, cy + dy * s), (cx - 8 * s, cy + (dy + slant) * s)], fill=ink, width=int(1.4 * s))
        d.line([(cx + 3 * s, cy + dy * s), (cx + 8 * s, cy + (dy + slant) * s)], fill=ink, width=int(1.4 * s))
    d.line([(cx - 1 * s, cy - 7 * s), (cx - 4 * s, cy - 10 * s)], fill=ink, width=s)
    d.line([(cx + 1 * s, cy - 7 * s), (cx + 4 * s, cy - 10 * s)], fill=ink, width=s)
    d.ellipse([cx - 4.5 * s, cy - 4.5 * s, cx + 4.5 * s, cy + 7.5 * s], fill=ink)
    d.ellipse([cx - 2.8 * s, cy - 8 * s, cx + 2.8 * s, cy - 3 * s], fill=ink)
    d.line([(cx, cy - 3 * s), (cx, cy + 7 * s)], fill=(70, 52, 30, 255), width=s)
    return finish(img, w, h)


def tab_button(state):
    w, h = 75, 20
    img, d = canvas(w, h)
    s = SS
    top, bottom = {"active": ((178, 170, 163), TAUPE), "inactive": ((140, 132, 126), (108, 101, 96)),
                   "hover": ((206, 196, 186), (160, 150, 140))}[state]
    box = (0, 0, w * s - 1, h * s + 6 * s)
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    vgradient(ImageDraw.Draw(layer), (0, 0, w * s, h * s), top + (255,), bottom + (255,))
    img.paste(layer, (0, 0), rounded_mask(img.size, box, 6 * s))
    d.rounded_rectangle(box, radius=6 * s, outline=(GOLD if state == "active" else TAUPE_DARK) + (255,), width=s)
    return finish(img, w, h)


def scroll_arrow(up):
    w, h = 12, 10
    img, d = canvas(w, h)
    s = SS
    d.rounded_rectangle([0, 0, w * s - 1, h * s - 1], radius=2 * s, fill=TAUPE_DARK + (255,))
    if up:
        tri = [(w * s / 2, 2.5 * s), (w * s - 3 * s, h * s - 3 * s), (3 * s, h * s - 3 * s)]
    else:
        tri = [(3 * s, 3 * s), (w * s - 3 * s, 3 * s), (w * s / 2, h * s - 2.5 * s)]
    d.polygon(tri, fill=(240, 232, 220, 255))
    return finish(img, w, h)


def thumb():
    w, h = 10, 21
    img, d = canvas(w, h)
    s = SS
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    ld = ImageDraw.Draw(layer)
    for x in range(w * s):
        t = x / (w * s)
        ld.line([(x, 0), (x, h * s)], fill=lerp(GOLD_LIGHT, GOLD_DARK, t) + (255,))
    img.paste(layer, (0, 0), rounded_mask(img.size, (s, 0, w * s - s - 1, h * s - 1), 4 * s))
    for y in (8, 10, 12):
        d.line([(3 * s, y * s), (w * s - 3 * s, y * s)], fill=(120, 80, 30, 255), width=s)
    return finish(img, w, h)


# ---------------------------------------------------------------- progress bar

def progress_background():
    w, h = 532, 17
    img, d = canvas(w, h)
    s = SS
    paste_gradient(img, (0, 0, w * s - 1, h * s - 1), (74, 64, 54), (46, 40, 33), radius=8 * s)
    d.rounded_rectangle([0, 0, w * s - 1, h * s - 1], radius=8 * s, outline=GOLD_DARK + (255,), width=s)
    # Groove under the filling: x 4..486, y 2..15.
    d.rounded_rectangle([3 * s, 1 * s, 487 * s - 1, 16 * s - 1], radius=6 * s, fill=(20, 17, 14, 255),
                        outline=(96, 82, 66, 255), width=s)
    d.rounded_rectangle([4 * s, 2 * s, 486 * s - 1, 15 * s - 1], radius=5 * s, fill=(30, 26, 22, 255))
    return finish(img, w, h)


def progress_filling():
    w, h = 483, 13
    img, d = canvas(w, h)
    s = SS
    vgradient(d, (0, 0, w * s, h * s), (255, 230, 150, 255), (236, 150, 40, 255))
    # Gloss and a faint diagonal sheen, blended over the gradient.
    sheen = Image.new("RGBA", img.size, (0, 0, 0, 0))
    sd = ImageDraw.Draw(sheen)
    sd.rectangle([0, s, w * s, 5 * s], fill=(255, 246, 210, 70))
    for x in range(-h * s, w * s, 18 * s):
        sd.polygon([(x, h * s), (x + 8 * s, h * s), (x + 8 * s + h * s, 0), (x + h * s, 0)], fill=(255, 255, 255, 22))
    img = Image.alpha_composite(img, sheen)
    d = ImageDraw.Draw(img)
    d.line([(0, h * s - s), (w * s, h * s - s)], fill=(170, 92, 20, 255), width=s)
    return finish(img, w, h, shaped=False)


# ---------------------------------------------------------------- news pictograms and icons

def badge(w, h, colours, letter, size):
    img, d = canvas(w, h)
    s = SS
    cx, cy = w * s / 2, h * s / 2
    r = min(w, h) * s / 2 - s * 0.5
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colours[0] + (255,))
    r2 = r - 2 * s
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    vgradient(ImageDraw.Draw(layer), (0, int(cy - r2), img.size[0], int(cy + r2)), colours[1] + (255,), colours[2] + (255,))
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).ellipse([cx - r2, cy - r2, cx + r2, cy + r2], fill=255)
    img.paste(layer, (0, 0), mask)
    d = ImageDraw.Draw(img)
    centred_text(d, (cx, cy), letter, font("DejaVuSerif-Bold.ttf", size * s), (255, 250, 240, 255), shadow=(20, 14, 10, 200))
    return finish(img, w, h)


def game_icon(size, alternate=False):
    img, d = canvas(size, size)
    s = SS * size / 32
    S = size * SS
    rim = GOLD_LIGHT if alternate else GOLD
    top, bottom = ((255, 214, 110), (232, 110, 30)) if alternate else ((120, 52, 30), (40, 22, 16))
    shield = [(S * 0.08, S * 0.06), (S * 0.92, S * 0.06), (S * 0.92, S * 0.52), (S * 0.5, S * 0.96), (S * 0.08, S * 0.52)]
    d.polygon(shield, fill=rim + (255,))
    inner = [(S * 0.16, S * 0.13), (S * 0.84, S * 0.13), (S * 0.84, S * 0.50), (S * 0.5, S * 0.86), (S * 0.16, S * 0.50)]
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    vgradient(ImageDraw.Draw(layer), (0, 0, S, S), top + (255,), bottom + (255,))
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).polygon(inner, fill=255)
    img.paste(layer, (0, 0), mask)
    d = ImageDraw.Draw(img)
    centred_text(d, (S * 0.5, S * 0.44), "V", font("DejaVuSerif-Bold.ttf", int(20 * s)),
                 ((60, 24, 8, 255) if alternate else GOLD_LIGHT + (255,)))
    return finish(img, size, size)


# ---------------------------------------------------------------- flags

def flag(code):
    w, h = 26, 18
    W, H = w * SS, h * SS
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    white = (250, 250, 250, 255)
    if code == "FR":
        for i, c in enumerate([(0, 85, 164), (250, 250, 250), (239, 65, 53)]):
            d.rectangle([W * i / 3, 0, W * (i + 1) / 3, H], fill=c + (255,))
    elif code == "IT":
        for i, c in enumerate([(0, 146, 70), (250, 250, 250), (206, 43, 55)]):
            d.rectangle([W * i / 3, 0, W * (i + 1) / 3, H], fill=c + (255,))
    elif code == "DE":
        for i, c in enumerate([(24, 22, 22), (221, 0, 0), (255, 206, 0)]):
            d.rectangle([0, H * i / 3, W, H * (i + 1) / 3], fill=c + (255,))
    elif code == "NL":
        for i, c in enumerate([(174, 28, 40), (250, 250, 250), (33, 70, 139)]):
            d.rectangle([0, H * i / 3, W, H * (i + 1) / 3], fill=c + (255,))
    elif code == "ES":
        d.rectangle([0, 0, W, H], fill=(170, 21, 27, 255))
        d.rectangle([0, H / 4, W, H * 3 / 4], fill=(241, 191, 0, 255))
        d.rectangle([W * 0.22, H * 0.36, W * 0.34, H * 0.64], fill=(170, 21, 27, 255))
    elif code == "PT":
        d.rectangle([0, 0, W, H], fill=(255, 0, 0, 255))
        d.rectangle([0, 0, W * 0.4, H], fill=(0, 102, 0, 255))
        r = H * 0.26
        cx, cy = W * 0.4, H / 2
        d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=(255, 255, 0, 255), width=SS * 2)
        d.rectangle([cx - r * 0.45, cy - r * 0.55, cx + r * 0.45, cy + r * 0.5], fill=white)
        d.rectangle([cx - r * 0.3, cy - r * 0.4, cx + r * 0.3, cy + r * 0.35], fill=(0, 56, 168, 255))
    elif code == "BR":
        d.rectangle([0, 0, W, H], fill=(0, 156, 59, 255))
        d.polygon([(W * 0.08, H / 2), (W / 2, H * 0.08), (W * 0.92, H / 2), (W / 2, H * 0.92)], fill=(255, 223, 0, 255))
        r = H * 0.25
        d.ellipse([W / 2 - r, H / 2 - r, W / 2 + r, H / 2 + r], fill=(0, 39, 118, 255))
        d.arc([W / 2 - r * 1.6, H / 2 - r * 0.6, W / 2 + r * 1.3, H / 2 + r * 2.2], 215, 325, fill=white, width=SS)
    elif code == "JP":
        d.rectangle([0, 0, W, H], fill=white)
        r = H * 0.3
        d.ellipse([W / 2 - r, H / 2 - r, W / 2 + r, H / 2 + r], fill=(188, 0, 45, 255))
    elif code == "UK":
        blue, red = (1, 33, 105, 255), (200, 16, 46, 255)
        d.rectangle([0, 0, W, H], fill=blue)
        d.line([(0, 0), (W, H)], fill=white, width=int(H * 0.2))
        d.line([(W, 0), (0, H)], fill=white, width=int(H * 0.2))
        d.line([(0, 0), (W, H)], fill=red, width=int(H * 0.07))
        d.line([(W, 0), (0, H)], fill=red, width=int(H * 0.07))
        d.rectangle([W / 2 - H * 0.17, 0, W / 2 + H * 0.17, H], fill=white)
        d.rectangle([0, H / 2 - H * 0.17, W, H / 2 + H * 0.17], fill=white)
        d.rectangle([W / 2 - H * 0.1, 0, W / 2 + H * 0.1, H], fill=red)
        d.rectangle([0, H / 2 - H * 0.1, W, H / 2 + H * 0.1], fill=red)
    else:
        raise ValueError(code)
    # A thin dark edge so light flags stand out on light backgrounds.
    d.rectangle([0, 0, W - 1, H - 1], outline=(40, 34, 28, 255), width=SS)
    return finish(img, w, h, shaped=False)


# ---------------------------------------------------------------- main

def main():
    game = "gameAssets"  # folder of the set named gameSpecificAssets
    save(game_icon(32), game, "img_icon32x32.png")
    save(game_icon(32, alternate=True), game, "img_icon32x32_alternate.png")
    save(game_icon(128), game, "img_icon128x128.png")
    save(window_skin(), game, "img_wndSkinBackground.png")
    for kind, stem in (("close", "close"), ("minimize", "minimize")):
        for state, suffix in (("default", "Default"), ("over", "Over"), ("pressed", "Pressed")):
            save(title_button(kind, state), game, "img_%sBtnSkin%s.png" % (stem, suffix))
    save(play_button("EN", "disabled"), game, "img_playBtnSkinDisabled.png")
    for lang in ("FR", "EN", "DE", "ES", "IT", "PT"):
        for state, suffix in (("default", "Default"), ("over", "Over"), ("pressed", "Pressed")):
            save(play_button(lang, state), game, "img_playBtnSkin%s%s.png" % (suffix, lang))
    for state, suffix in (("default", "Default"), ("disabled", "Disabled"), ("over", "Over"), ("pressed", "Pressed")):
        save(options_button(state), game, "img_optionsBtnSkin%s.png" % suffix)
    save(progress_background(), game, "img_progressBarSkinBackground.png")
    save(progress_filling(), game, "img_progressBarFilling.png")
    for state, suffix in (("active", "Active"), ("inactive", "Inactive"), ("hover", "Hover")):
        save(tab_button(state), game, "img_tabbedPaneBtnSkin%s.png" % suffix)
    save(thumb(), game, "img_tabbedPaneThumbSkin.png")
    save(scroll_arrow(True), game, "img_scrollbarUpBtnSkinDefault.png")
    save(scroll_arrow(False), game, "img_scrollbarDownBtnSkinDefault.png")
    bug, bug_over = bug_button(False), bug_button(True)
    save(bug, game, "img_bug_report_small.png")
    save(bug_over, game, "img_bug_report_small_over.png")
    save(bug, "bugReportAssets", "bug_report_small.png")
    save(bug_over, "bugReportAssets", "bug_report_small_over.png")

    common = "commonAssets"
    save(badge(28, 27, ((110, 160, 90), (120, 190, 96), (40, 100, 40)), "Q", 15), common, "picto_news_quesk.png")
    save(badge(28, 27, (GOLD, (246, 176, 62), (176, 70, 20)), "V", 15), common, "picto_news_varnu.png")
    save(badge(28, 27, ((110, 140, 190), (96, 140, 210), (30, 60, 120)), "ZQ", 10), common, "picto_news_zq.png")
    save(badge(28, 27, ((170, 160, 150), (150, 140, 132), (70, 62, 56)), "Z", 15), common, "picto_news_zorvan.png")

    for code in ("FR", "UK", "DE", "ES", "IT", "PT", "BR", "JP", "NL"):
        save(flag(code), "flagsAssets", "%s.png" % code)
    return 0


if __name__ == "__main__":
    sys.exit(main())
