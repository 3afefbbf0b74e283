#!/usr/bin/python3
"""Builds the scene scripts of the published movie's own pages into resources/Trailers.

The dedication and closing pages, the credit styles (credit/) and the text layouts (layout/),
each a scriptlet with its folder of pictures, drawn here or composed from the Open Clip Art
Library (openclipart-png). Every output is written from scratch, so running this again gives
the same files, byte for byte. See README.md beside this file.
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "story"))
import make_story  # noqa: E402  (the bundled story's drawing and script helpers)
from make_story import (FONT_BOLD, FONT_SERIF, H, W, el, glow, gradient, hill, layer, linear,  # noqa: E402
                        numbered, paste, rect, save_png, scaled, sprite_box, stamp, write_script)

CREDIT_STYLES = ("slide", "panoramic_first", "panoramic", "panoramic_last", "behindscene", "crossing", "walkout")
LAYOUTS = ("t1", "t2", "t5", "t6", "subwarm", "subcool")
CREDITS_FILE = "CREDITS-scriptlets.txt"

# Text layers name fonts the program resolves through fontconfig: Liberation Sans and Serif.
SANS = "Arial"
SERIF = "Times New Roman"


def colour(rgb, alpha=255):
    """A text layer's colour: eight hexadecimal digits, alpha first."""
    return "%02X%02X%02X%02X" % ((alpha,) + tuple(rgb))


class Credits(make_story.Credits):
    """Every clip-art file a picture was made from, with what it became."""

    def write(self, path):
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "openclipart-png"],
                                 capture_output=True, text=True).stdout.strip() or "unknown"
        with open(path, "w") as out:
            out.write("Dedication, closing page, credit styles and text layouts: credits\n\n")
            out.write("Made by tools/scriptlets/make_scriptlets.py, released with Tandrel. Pictures are\n")
            out.write("drawn by that tool or composed from public-domain artwork of the Open Clip Art\n")
            out.write(f"Library, as packaged by Debian in openclipart-png {version}\n")
            out.write("(files below /usr/share/openclipart/png):\n\n")
            for rel in sorted(self.files):
                out.write(f"  {rel}\n      used for: {', '.join(sorted(self.files[rel]))}\n")
            out.write("\nBackgrounds, frames, curtains, paper, boards and lettering (DejaVu fonts) are\n")
            out.write("drawn by the same tool.\n")


# The story tool's clip() records what it uses in its module's collector; point it at ours.
make_story.credits = Credits()
clip = make_story.clip


# ---------------------------------------------------------------------------------------------
# Motion: eased paths made of the linear animations that scripts know

def smooth(f):
    return f * f * (3 - 2 * f)


def path(keys, targets=("x1", "y1", "x2", "y2"), steps=6):
    """Animations that carry the values of `keys` [(time, values)] from key to key, eased.

    The pieces join without gaps from the first key (at 0 s) to the last, so at every time one
    of them is running and the layer never falls back on a later piece's start value. A value
    that never changes gets no animation: the layer's target rectangle holds it.
    """
    assert keys[0][0] == 0
    moving = [k for k in range(len(targets)) if len({v[k] for _, v in keys}) > 1]
    anims = []
    for (t0, a), (t1, b) in zip(keys, keys[1:]):
        if t1 <= t0:
            continue
        n = 1 if a == b else steps
        for i in range(n):
            ta, tb = t0 + (t1 - t0) * i / n, t0 + (t1 - t0) * (i + 1) / n
            fa, fb = smooth(i / n), smooth((i + 1) / n)
            for k in moving:
                name = targets[k]
                anims.append(linear(name, ta, tb, a[k] + (b[k] - a[k]) * fa, a[k] + (b[k] - a[k]) * fb))
    return anims


def fade(keys):
    return path([(t, (a,)) for t, a in keys], targets=("alpha",), steps=1)


def moved(box, dx=0.0, dy=0.0):
    x1, y1, x2, y2 = box
    return (x1 + dx, y1 + dy, x2 + dx, y2 + dy)


def grown(box, px_x, px_y=None):
    """The box widened by a border of px_x pixels at the sides and px_y at top and bottom."""
    px_y = px_x if px_y is None else px_y
    x1, y1, x2, y2 = box
    return (x1 - px_x / W, y1 - px_y / H, x2 + px_x / W, y2 + px_y / H)


def box_px(box):
    x1, y1, x2, y2 = box
    return round((x2 - x1) * W), round((y2 - y1) * H)


def placed(box, keys=None):
    """A target rectangle and, with keys [(time, box)], the path between them."""
    children = [rect(*box)]
    if keys:
        children += path(keys)
    return children


def follow(keys, dx=0.0, dy=0.0, grow=None):
    """The same path moved by (dx, dy) or widened by `grow` pixels: frames travel with their content."""
    out = []
    for t, b in keys:
        b = moved(b, dx, dy)
        out.append((t, grown(b, *grow) if grow else b))
    return out


# ---------------------------------------------------------------------------------------------
# Drawing helpers

def font(path, size):
    return ImageFont.truetype(path, size)


def lettering(text, size, fill, path=FONT_SERIF, outline=None, stroke=0, shadow=None):
    """A word or two drawn on a transparent picture cropped to the letters."""
    f = font(path, size)
    pad = size // 2 + stroke + 4
    box = ImageDraw.Draw(Image.new("RGBA", (1, 1))).textbbox((0, 0), text, font=f, stroke_width=stroke)
    im = Image.new("RGBA", (box[2] - box[0] + 2 * pad, box[3] - box[1] + 2 * pad), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    at = (pad - box[0], pad - box[1])
    if shadow:
        sh = Image.new("RGBA", im.size, (0, 0, 0, 0))
        ImageDraw.Draw(sh).text((at[0] + 3, at[1] + 4), text, font=f, fill=shadow, stroke_width=stroke,
                                stroke_fill=shadow)
        im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(3)))
    d.text(at, text, font=f, fill=fill, stroke_width=stroke, stroke_fill=outline)
    return im.crop(im.getbbox())


def on_canvas(size, *items):
    """A transparent picture of `size` with (picture, centre x, centre y) items pasted on it."""
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    for pic, cx, cy in items:
        im.alpha_composite(pic, (round(cx - pic.width / 2), round(cy - pic.height / 2)))
    return im


def shadow_pad(offset=(5, 7), blur=6):
    return blur * 2 + max(offset)


def shadowed(im, offset=(5, 7), blur=6, alpha=110):
    """The picture with a soft shadow beneath it, on a canvas grown by shadow_pad on every side."""
    pad = shadow_pad(offset, blur)
    out = Image.new("RGBA", (im.width + 2 * pad, im.height + 2 * pad), (0, 0, 0, 0))
    sh = Image.new("RGBA", out.size, (0, 0, 0, 0))
    mask = im.getchannel("A").point(lambda a: a * alpha // 255)
    sh.paste((0, 0, 0, 255), (pad + offset[0], pad + offset[1]), mask)
    out.alpha_composite(sh.filter(ImageFilter.GaussianBlur(blur)))
    out.alpha_composite(im, (pad, pad))
    return out


def frame(size, border, outer, inner=None, hole=None, radius=0, line=None):
    """A picture frame of `size` pixels with a border `border` wide.

    The hole is transparent, or filled with `hole`; `inner` draws a thin line around it and
    `line` one around the outside.
    """
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius, fill=outer, outline=line, width=2 if line else 0)
    # a lighter top and left, a darker bottom and right: the frame stands out of the page
    light = tuple(min(255, c + 40) for c in outer[:3]) + (outer[3] if len(outer) > 3 else 255,)
    dark = tuple(max(0, c - 45) for c in outer[:3]) + (outer[3] if len(outer) > 3 else 255,)
    for i in range(max(2, border // 4)):
        d.line([(border - i - 1, h - border + i), (border - i - 1, border - i - 1), (w - border + i, border - i - 1)],
               fill=dark)
        d.line([(border - i - 1, h - border + i), (w - border + i, h - border + i), (w - border + i, border - i - 1)],
               fill=light)
    if inner:
        d.rectangle([border - 3, border - 3, w - border + 2, h - border + 2], outline=inner, width=2)
    d.rectangle([border, border, w - border - 1, h - border - 1], fill=hole or (0, 0, 0, 0))
    return im


def star_twinkles(points, size, frames=4, seed=1, colour=(255, 250, 210)):
    """Full-page frames of small stars, each brightening and dimming in its own phase."""
    star = clip("shapes/star_double_tom_webb_.png", "twinkling stars")
    rnd = random.Random(seed)
    phases = [rnd.randrange(frames) for _ in points]
    out = []
    for f in range(frames):
        im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        for (x, y, s), ph in zip(points, phases):
            k = 0.55 + 0.45 * math.cos(2 * math.pi * (f + ph) / frames)
            r = max(3, round(s * size * k))
            im.alpha_composite(glow(r, colour, round(150 * k)), (round(x - r), round(y - r)))
            pic = scaled(star, height=max(3, round(s * size * 0.9 * k)))
            im.alpha_composite(pic, (round(x - pic.width / 2), round(y - pic.height / 2)))
        out.append(im)
    return out


def bokeh(im, seed, count, colours, rmin, rmax, alpha=(30, 80)):
    rnd = random.Random(seed)
    layer_ = Image.new("RGBA", im.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer_)
    for _ in range(count):
        x, y, r = rnd.uniform(0, im.width), rnd.uniform(0, im.height), rnd.uniform(rmin, rmax)
        d.ellipse([x - r, y - r, x + r, y + r], fill=rnd.choice(colours) + (rnd.randint(*alpha),))
    im.alpha_composite(layer_.filter(ImageFilter.GaussianBlur(3)))
    return im


def ribbon(size, colour, fold):
    """A banner with notched ends and darker folds behind them."""
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    e = round(h * 0.45)  # the ends
    top, bottom = round(h * 0.18), h - 1
    d.polygon([(0, top + 10), (e, top + 10), (e, bottom), (0, bottom), (e * 0.45, (top + 10 + bottom) / 2)], fill=fold)
    d.polygon([(w, top + 10), (w - e, top + 10), (w - e, bottom), (w, bottom), (w - e * 0.45, (top + 10 + bottom) / 2)],
              fill=fold)
    d.rectangle([e * 0.6, 0, w - e * 0.6, bottom - 10], fill=colour)
    light = tuple(min(255, c + 35) for c in colour)
    d.rectangle([e * 0.6, 0, w - e * 0.6, 4], fill=light)
    d.line([(e * 0.6 + 8, 10), (w - e * 0.6 - 8, 10)], fill=light, width=1)
    d.line([(e * 0.6 + 8, bottom - 20), (w - e * 0.6 - 8, bottom - 20)], fill=light, width=1)
    return im


def text_layer(box, size, fill, font_name=SANS, shadow=True, anims=(), content=None):
    attrs = dict(font=font_name, fontSize=float(size), color=colour(fill))
    if shadow:
        attrs["effect"] = "shadow"
    if content is not None:
        attrs = dict(content=content, **attrs)
    return layer("text", rect(*box), *anims, **attrs)


def image(folder, name, pic, box, *anims, colours=96, comment=None):
    """An image layer showing `pic`, saved in `folder` at the pixel size of `box`."""
    size = box_px(box)
    if pic.size != size:
        pic = pic.resize(size, Image.LANCZOS)
    save_png(pic, os.path.join(folder, name), colours)
    return layer("image", el("source", file=name), rect(*box), *anims, comment=comment)


def sequence(folder, base, frames, delay_ms, box, *anims, comment=None):
    size = box_px(box)
    frames = [f if f.size == size else f.resize(size, Image.LANCZOS) for f in frames]
    return layer("image", numbered(folder, base, frames, delay_ms), rect(*box), *anims, comment=comment)


def files_of(out, name):
    folder = os.path.join(out, name + "_files")
    os.makedirs(folder)
    return folder


# ---------------------------------------------------------------------------------------------
# Dedication and closing pages

def dedication(out):
    """Warm gold words on a night sky, inside a gold border, with hearts rising."""
    folder = files_of(out, "dedication")
    border = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(border)
    d.rounded_rectangle([18, 18, W - 19, H - 19], radius=22, outline=(222, 180, 90, 255), width=4)
    d.rounded_rectangle([30, 30, W - 31, H - 31], radius=16, outline=(240, 210, 140, 200), width=1)
    heart = clip("recreation/holiday/valentines/heart_highlight_jon_phil_01.png", "dedication hearts")
    for cx, cy in ((30, 30), (W - 30, 30), (30, H - 30), (W - 30, H - 30)):
        paste(border, scaled(heart, height=34), cx, cy + 17)
    rnd = random.Random(3)
    for _ in range(90):
        x, y = rnd.uniform(40, W - 40), rnd.uniform(40, H - 40)
        if 90 < x < W - 90 and 120 < y < H - 120:
            continue  # keep the words clear
        r = rnd.choice((0.8, 1, 1.3))
        d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 245, 220, rnd.randint(110, 230)))
    twinkles = star_twinkles([(70, 100, 1.0), (W - 80, 120, 0.8), (110, H - 95, 0.7), (W - 120, H - 90, 1.0),
                              (W // 2, 62, 0.7)], 22, seed=4)
    save_png(scaled(heart, height=90), os.path.join(folder, "heart.png"), 48)
    layers = [
        # first, as the project puts its dedication text into the page's first layer
        text_layer((0.12, 0.3, 0.88, 0.7), 0.085, (255, 226, 160), SERIF, content="This video is dedicated to",
                   anims=fade([(0, 0.0), (0.8, 1.0)])),
        image(folder, "border.png", border, (0, 0, 1, 1), comment="gold border and stars"),
        sequence(folder, "twinkle", twinkles, 180, (0, 0, 1, 1), comment="twinkling stars"),
    ]
    # Hearts drift up along the sides, clear of the words. A stamp's pin is fixed within its box, so each heart
    # rides on its layer's box, which starts lower and climbs.
    for i, (x, height, start) in enumerate(((0.07, 0.08, 0.0), (0.93, 0.07, 0.4), (0.085, 0.05, 0.9),
                                             (0.915, 0.06, 1.3))):
        box = moved((0, 0.3, 1, 1.3), 0, 0.3 * (i // 2))  # the second pair follows the first
        keys = [(0, box), (3.0, moved(box, 0, -0.95))]
        layers.append(stamp(el("source", file="heart.png"), height, 0.5, 1, x, 0.95, *placed(box, keys),
                            *fade([(0, 0), (start, 0), (start + 0.5, 0.9), (2.4, 0.9), (3.0, 0)]),
                            comment="a heart floats up" if i == 0 else None))
    write_script(out, "dedication.scriptlet", layers)


def closing(out):
    """The story's people by name under a twilight sky, balloons rising, "The End" above."""
    folder = files_of(out, "closing")
    sky = gradient((26, 32, 84), (236, 150, 120))
    bokeh(sky, 11, 40, [(255, 240, 200), (255, 200, 220)], 2, 7, (40, 110))
    hill(sky, (60, 52, 96, 255), 420, 40, 0.3, 1.3)
    hill(sky, (38, 32, 70, 255), 455, 30, 2.0, 2.1)
    rnd = random.Random(12)
    d = ImageDraw.Draw(sky)
    for _ in range(60):
        x, y, r = rnd.uniform(0, W), rnd.uniform(0, H * 0.3), rnd.choice((0.8, 1, 1.4))
        d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 250, 230, 255))
    end = lettering("The End", 64, (255, 224, 150), FONT_SERIF, outline=(120, 60, 40), stroke=2,
                    shadow=(0, 0, 0, 150))
    end_box = (0.2, 0.04, 0.8, 0.22)
    save_png(sprite_box(end, *end_box), os.path.join(folder, "the-end.png"), 64)
    label, name = (200, 220, 255), (255, 255, 255)

    def shown_from(t):
        return fade([(0, 0), (t, 0), (t + 0.8, 1)])

    layers = [
        image(folder, "sky.png", sky, (0, 0, 1, 1), colours=None, comment="twilight over the hills"),
        # positions 1, 3 and 5 take the story's author, illustrator and reader
        text_layer((0.1, 0.33, 0.9, 0.42), 0.075, name, SERIF, anims=shown_from(1.0)),
        text_layer((0.1, 0.45, 0.9, 0.5), 0.042, label, SANS, shadow=False, content="Illustrated by",
                   anims=shown_from(1.8)),
        text_layer((0.1, 0.5, 0.9, 0.59), 0.075, name, SERIF, anims=shown_from(2.2)),
        text_layer((0.1, 0.62, 0.9, 0.67), 0.042, label, SANS, shadow=False, content="Read by",
                   anims=shown_from(3.0)),
        text_layer((0.1, 0.67, 0.9, 0.76), 0.075, name, SERIF, anims=shown_from(3.4)),
        text_layer((0.1, 0.28, 0.9, 0.33), 0.042, label, SANS, shadow=False, content="Written by",
                   anims=shown_from(0.6)),
        layer("image", el("source", file="the-end.png"), rect(*end_box), *shown_from(0.2), comment="The End"),
    ]
    pictures = [clip("recreation/party/balloons-aj.png", "closing balloons"),
                clip("recreation/party/balloons_01.png", "closing balloons")]
    for i, (x, h, start) in enumerate(((0.1, 0.34, 0.0), (0.88, 0.3, 1.5), (0.93, 0.22, 4.0), (0.06, 0.24, 5.5))):
        pic = pictures[i % 2]
        half = h * pic.width / pic.height * H / W / 2
        box = (x - half, 1.02, x + half, 1.02 + h)
        name_ = f"balloons{i % 2 + 1}.png"
        if i < 2:
            save_png(sprite_box(pic, *box), os.path.join(folder, name_), 96)
        keys = [(0, box), (start, box), (start + 7.0, moved(box, 0.06 * (1 if i % 2 else -1), -1.45))]
        layers.append(layer("image", el("source", file=name_), *placed(box, keys),
                            comment="balloons rise" if i == 0 else None))
    twinkles = star_twinkles([(60, 60, 1.0), (W - 70, 80, 0.9), (180, 120, 0.6), (W - 190, 40, 0.7)], 20, seed=13)
    layers.append(sequence(folder, "twinkle", twinkles, 200, (0, 0, 1, 1), comment="twinkling stars"))
    write_script(out, "closing.scriptlet", layers)


# ---------------------------------------------------------------------------------------------
# Credit styles: six seconds each. A process layer shows the replayed page, a webcam layer the
# actor's recorded camera picture, and every text layer receives the line "actor as character".

CREDIT_LINE = dict(size=0.075, fill=(255, 255, 255))


def credit_text(box, anims=(), fill=CREDIT_LINE["fill"], size=CREDIT_LINE["size"], font_name=SANS, shadow=True):
    return text_layer(box, size, fill, font_name, shadow=shadow, anims=anims)


def slide(out):
    """The page and the camera picture slide in from either side; the line comes on a ribbon."""
    folder = files_of(out, "slide")
    bg = gradient((255, 196, 150), (214, 92, 120))
    bokeh(bg, 21, 45, [(255, 255, 255), (255, 230, 160), (255, 170, 190)], 8, 30, (25, 70))
    rays = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(rays)
    for i in range(7):
        x = -200 + i * 150
        d.polygon([(x, 0), (x + 60, 0), (x + 260, H), (x + 200, H)], fill=(255, 255, 255, 18))
    bg.alpha_composite(rays)
    page = (0.05, 0.07, 0.6, 0.62)
    cam = (0.63, 0.17, 0.95, 0.49)
    band = (0.0, 0.68, 1.0, 0.97)
    words = (0.1, 0.715, 0.9, 0.895)
    page_keys = [(0, moved(page, -0.62)), (1.0, page), (5.3, page), (6.0, moved(page, -0.62))]
    cam_keys = [(0, moved(cam, 0.4)), (0.3, moved(cam, 0.4)), (1.3, cam), (5.3, cam), (6.0, moved(cam, 0.4))]
    band_keys = [(0, moved(band, 0, 0.32)), (0.6, moved(band, 0, 0.32)), (1.3, band), (5.4, band),
                 (6.0, moved(band, 0, 0.32))]
    gold = (250, 236, 200, 255)
    # around the frames, never on the page or the actor
    sparkles = star_twinkles([(18, 20, 0.7), (400, 24, 0.7), (W - 26, 52, 1.0), (W - 200, 262, 0.8),
                              (16, 316, 0.7), (420, 300, 0.6)], 22, seed=22)
    layers = [
        image(folder, "sunset.png", bg, (0, 0, 1, 1), colours=None, comment="a warm evening"),
        image(folder, "page-frame.png", frame(box_px(grown(page, 10)), 10, gold, inner=(160, 110, 60, 255)),
              grown(page, 10), *path(follow(page_keys, grow=(10,))), comment="the page's frame"),
        layer("process", *placed(page, page_keys), comment="the replayed page slides in from the left"),
        image(folder, "camera-frame.png", frame(box_px(grown(cam, 8)), 8, gold, inner=(160, 110, 60, 255)),
              grown(cam, 8), *path(follow(cam_keys, grow=(8,))), comment="the camera picture's frame"),
        layer("webcam", *placed(cam, cam_keys), comment="the actor, from the right"),
        image(folder, "ribbon.png", ribbon(box_px(band), (178, 34, 64), (120, 20, 44)), band,
              *path(band_keys), comment="the ribbon rises"),
        credit_text(words, anims=path([(t, moved(words, 0, b[1] - band[1])) for t, b in band_keys])),
        sequence(folder, "sparkle", sparkles, 160, (0, 0, 1, 1), comment="sparkles"),
    ]
    write_script(out, "slide.scriptlet", layers)


# The panoramic credits pan over one long landscape: the world moves a page to the left while a
# credit comes in, holds while it is read, and moves on a page as it goes, so one credit hands
# over to the next without a seam. The landscape repeats every page width. The first credit
# holds on the "Starring" sign before it pans; the last pans on to a cheer and stays there.
PANS = {
    "panoramic_first": [(0, 1.0), (1.0, 1.0), (2.1, 0.0), (4.8, 0.0), (6.0, -1.0)],
    "panoramic": [(0, 1.0), (1.2, 0.0), (4.8, 0.0), (6.0, -1.0)],
    "panoramic_last": [(0, 1.0), (1.2, 0.0), (4.3, 0.0), (5.4, -1.0), (6.0, -1.0)],
}


def pan_keys(pan, box, shift=0.0):
    return [(t, moved(box, dx + shift)) for t, dx in pan]


def landscape(width):
    """Sunny rolling hills that repeat every W pixels, three pages wide."""
    im = gradient((118, 186, 240), (214, 236, 250), (width, H))
    sun = glow(90, (255, 246, 200), 230)
    d = ImageDraw.Draw(im)
    cloud = clip("shapes/callouts/cloud.png", "panorama clouds")
    tree = clip("plants/trees/cartoon_tree_01.png", "panorama trees")
    flower = clip("plants/flowers/flower_01.png", "panorama flowers")
    flower2 = clip("plants/flowers/red_flower_01.png", "panorama flowers")
    for page_ in range(width // W):
        o = page_ * W
        im.alpha_composite(sun, (o + 420, -60))
        for cx, cy, h in ((90, 70, 44), (300, 40, 30), (520, 95, 36)):
            paste(im, scaled(cloud, height=h), o + cx, cy + h)

    def wave(base, amp, periods, phase):
        return [base - amp * (0.5 + 0.5 * math.sin(phase + 2 * math.pi * periods * x / W)) for x in range(width + 1)]

    for colour_, base, amp, periods, phase in (((150, 200, 120), 330, 50, 1, 0.5), ((110, 176, 90), 380, 40, 2, 2.0),
                                                ((84, 150, 70), 430, 26, 3, 1.0)):
        ys = wave(base, amp, periods, phase)
        d.polygon([(0, H)] + [(x, ys[x]) for x in range(0, width + 1, 4)] + [(width, H)], fill=colour_)
        if base == 380:
            for page_ in range(width // W):
                for tx, th in ((140, 120), (470, 96)):
                    x = page_ * W + tx
                    paste(im, scaled(tree, height=th), x, ys[x] + 12)
    rnd = random.Random(31)
    spots = [(rnd.uniform(14, W - 14), rnd.uniform(440, 474), rnd.choice((flower, flower2)), rnd.randint(16, 26))
             for _ in range(14)]
    for page_ in range(width // W):
        for x, y, pic, h in spots:
            paste(im, scaled(pic, height=h), page_ * W + x, y)
    return im


def easel(content_px, border, legs):
    """A white picture frame with a thin gold line, standing on two legs."""
    w, h = content_px[0] + 2 * border, content_px[1] + 2 * border
    im = Image.new("RGBA", (w, h + legs), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    wood = (120, 80, 50, 255)
    for x in (w * 0.22, w * 0.78):
        d.polygon([(x - 5, h - 10), (x + 5, h - 10), (x + 9, h + legs), (x - 1, h + legs)], fill=wood)
    im.alpha_composite(frame((w, h), border, (250, 248, 240, 255), inner=(200, 160, 80, 255), line=(150, 130, 110, 255)))
    return im


def plank(size):
    """A wooden sign board on two posts, for the credit line."""
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    board = round(h * 0.78)
    for x in (w * 0.12, w * 0.88):
        d.rectangle([x - 7, board - 6, x + 7, h], fill=(105, 70, 42, 255))
    d.rounded_rectangle([0, 0, w - 1, board], radius=10, fill=(150, 100, 58, 255), outline=(92, 60, 34, 255), width=3)
    for i in range(1, 3):
        y = board * i / 3
        d.line([(8, y), (w - 8, y)], fill=(128, 84, 48, 255), width=2)
    return im


def sign(text, size):
    pic = plank(size)
    height = round(size[1] * 0.42)
    words = lettering(text, height, (255, 240, 200), FONT_SERIF, outline=(80, 50, 30), stroke=2)
    while words.width > size[0] * 0.86:
        height -= 2
        words = lettering(text, height, (255, 240, 200), FONT_SERIF, outline=(80, 50, 30), stroke=2)
    pic.alpha_composite(words, ((pic.width - words.width) // 2, (round(size[1] * 0.78) - words.height) // 2))
    return pic


def birds(frames=2):
    out = []
    for f in range(frames):
        im = Image.new("RGBA", (120, 60), (0, 0, 0, 0))
        d = ImageDraw.Draw(im)
        for x, y, s in ((20, 30, 1.0), (60, 18, 0.8), (92, 36, 0.7)):
            up = 9 * s if f == 0 else -4 * s
            d.line([(x - 12 * s, y - up), (x, y), (x + 12 * s, y - up)], fill=(60, 60, 80, 255), width=3)
        out.append(im)
    return out


def panoramic(out, name):
    folder = files_of(out, name)
    pan = PANS[name]
    page = (0.06, 0.06, 0.54, 0.54)
    cam = (0.6, 0.14, 0.92, 0.46)
    board = (0.1, 0.635, 0.9, 0.905)
    words = (0.14, 0.66, 0.86, 0.83)
    world = (0.0, 0.0, 3.0, 1.0)
    save_png(landscape(3 * W), os.path.join(folder, "landscape.png"), None)
    legs = 70
    page_px, cam_px = box_px(page), box_px(cam)
    page_easel = (page[0] - 10 / W, page[1] - 10 / H, page[2] + 10 / W, page[3] + (10 + legs) / H)
    cam_easel = (cam[0] - 8 / W, cam[1] - 8 / H, cam[2] + 8 / W, cam[3] + (8 + legs) / H)
    save_png(easel(page_px, 10, legs), os.path.join(folder, "easel-page.png"))
    save_png(easel(cam_px, 8, legs), os.path.join(folder, "easel-camera.png"))
    save_png(plank(box_px(board)), os.path.join(folder, "board.png"))
    layers = [
        layer("image", el("source", file="landscape.png"), *placed(moved(world, -1.0), pan_keys(pan, world, -1.0)),
              comment="the landscape pans past"),
        layer("image", numbered(folder, "birds", birds(), 220), rect(-0.2, 0.12, 0, 0.24),
              *path([(0, (-0.2, 0.12, 0, 0.24)), (6.0, (1.0, 0.06, 1.2, 0.18))], steps=1), comment="birds"),
    ]
    if name == "panoramic_first":
        first = (0.3, 0.36, 0.7, 0.72)
        save_png(sign("Starring", box_px(first)), os.path.join(folder, "starring.png"))
        layers.append(layer("image", el("source", file="starring.png"), *placed(first, pan_keys(pan, first, -1.0)),
                            comment="the cast is announced, then the pan moves on"))
    if name == "panoramic_last":
        last = (0.3, 0.36, 0.7, 0.72)
        save_png(sign("Bravo!", box_px(last)), os.path.join(folder, "bravo.png"))
        layers.append(layer("image", el("source", file="bravo.png"), *placed(moved(last, 2.0), pan_keys(pan, last, 1.0)),
                            comment="a cheer comes in as the last credit goes"))
    layers += [
        layer("image", el("source", file="easel-page.png"), *placed(moved(page_easel, 1.0), pan_keys(pan, page_easel)),
              comment="the page's easel"),
        layer("process", *placed(moved(page, 1.0), pan_keys(pan, page)), comment="the replayed page"),
        layer("image", el("source", file="easel-camera.png"), *placed(moved(cam_easel, 1.0), pan_keys(pan, cam_easel)),
              comment="the camera picture's easel"),
        layer("webcam", *placed(moved(cam, 1.0), pan_keys(pan, cam)), comment="the actor"),
        layer("image", el("source", file="board.png"), *placed(moved(board, 1.0), pan_keys(pan, board)),
              comment="the sign board"),
        credit_text(moved(words, 1.0), anims=path(pan_keys(pan, words)), fill=(255, 244, 214)),
    ]
    write_script(out, name + ".scriptlet", layers)


def clapper_frame(size, border):
    """A frame striped like a clapperboard, black and white on the slant."""
    w, h = size
    stripes = Image.new("RGBA", size, (250, 250, 250, 255))
    d = ImageDraw.Draw(stripes)
    for x in range(-h, w + h, 28):
        d.polygon([(x, 0), (x + 14, 0), (x + 14 + h, h), (x + h, h)], fill=(30, 30, 34, 255))
    im = frame(size, border, (40, 40, 44, 255), hole=(16, 16, 22, 255))
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).rectangle([3, 3, w - 4, h - 4], fill=255)
    ImageDraw.Draw(mask).rectangle([border - 2, border - 2, w - border + 1, h - border + 1], fill=0)
    im.paste(stripes, (0, 0), mask)
    return im


def monitor(size, border):
    im = frame(size, border, (58, 58, 66, 255), inner=(20, 20, 24, 255), hole=(16, 16, 22, 255), radius=12)
    d = ImageDraw.Draw(im)
    d.text((border, size[1] - border + 3), "CAMERA 1", font=font(FONT_BOLD, max(9, border - 8)), fill=(170, 170, 180))
    return im


def behindscene(out):
    """A studio: the actor on the big monitor, the page on the small one; halfway they swap."""
    folder = files_of(out, "behindscene")
    bg = gradient((40, 28, 70), (10, 8, 20))
    beams = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(beams)
    for x, spread in ((110, 150), (330, 190), (560, 150)):
        d.polygon([(x - 14, 0), (x + 14, 0), (x + spread, H), (x - spread, H)], fill=(255, 240, 190, 26))
    bg.alpha_composite(beams.filter(ImageFilter.GaussianBlur(10)))
    floor = ImageDraw.Draw(bg)
    for i in range(9):
        y = 392 + i * 11
        floor.line([(0, y), (W, y)], fill=(60 - i * 3, 40, 30, 255), width=9)
    big = (0.05, 0.06, 0.6, 0.61)
    small = (0.65, 0.09, 0.95, 0.39)
    strip = (0.0, 0.7, 1.0, 0.96)
    words = (0.08, 0.745, 0.92, 0.915)
    cam_keys = [(0, big), (2.7, big), (3.5, small), (6.0, small)]
    page_keys = [(0, small), (2.7, small), (3.5, big), (6.0, big)]
    film = Image.new("RGBA", box_px(strip), (20, 18, 24, 240))
    fd = ImageDraw.Draw(film)
    for x in range(6, film.width, 24):
        fd.rounded_rectangle([x, 5, x + 12, 15], radius=2, fill=(230, 225, 210, 255))
        fd.rounded_rectangle([x, film.height - 16, x + 12, film.height - 6], radius=2, fill=(230, 225, 210, 255))
    camera = clip("electronics/telecamera_architetto_fr_01.png", "the studio camera")
    cam_box = (0.7, 0.45, 0.98, 0.7)
    rec = [on_canvas((60, 24), (lettering("REC", 16, (255, 255, 255), FONT_BOLD), 38, 12),
                     (glow(9, (255, 40, 40), 255), 10, 12)), Image.new("RGBA", (60, 24), (0, 0, 0, 0))]
    rec_box = (big[2] - 70 / W, big[1] + 8 / H, big[2] - 10 / W, big[1] + 32 / H)
    layers = [
        image(folder, "studio.png", bg, (0, 0, 1, 1), colours=None, comment="the studio"),
        image(folder, "monitor.png", monitor(box_px(grown(big, 14)), 14), grown(big, 14), comment="the big monitor"),
        image(folder, "clapper.png", clapper_frame(box_px(grown(small, 12)), 12), grown(small, 12),
              comment="the small screen, striped like a clapperboard"),
        layer("webcam", *placed(big, cam_keys), comment="the actor on the big monitor first"),
        layer("process", *placed(small, page_keys), comment="the page on the small screen first"),
        sequence(folder, "rec", rec, 500, rec_box, comment="recording"),
        image(folder, "camera.png", sprite_box(camera, *cam_box), cam_box, comment="the studio camera"),
        image(folder, "film.png", film, strip, comment="a strip of film for the line"),
        credit_text(words, fill=(255, 236, 170), anims=fade([(0, 0), (0.4, 0), (1.2, 1)])),
    ]
    write_script(out, "behindscene.scriptlet", layers)


def sunburst(frames, rays=16):
    """Sky-blue rays turning about the page's centre; the last frame leads back to the first."""
    out = []
    for f in range(frames):
        im = Image.new("RGBA", (W, H), (120, 196, 246, 255))
        d = ImageDraw.Draw(im)
        step = 2 * math.pi / rays
        turn = step * 2 * f / frames  # one pair of rays per loop
        for i in range(0, rays, 2):
            a = turn + i * step
            d.polygon([(W / 2, H / 2), (W / 2 + 900 * math.cos(a), H / 2 + 900 * math.sin(a)),
                       (W / 2 + 900 * math.cos(a + step), H / 2 + 900 * math.sin(a + step))], fill=(150, 214, 252, 255))
        im.alpha_composite(glow(260, (255, 255, 230), 150), (W // 2 - 260, H // 2 - 260))
        out.append(im)
    return out


def polaroid(content_px, border, foot, tint):
    w, h = content_px[0] + 2 * border, content_px[1] + border + foot
    im = Image.new("RGBA", (w, h), tint)
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w - 1, h - 1], outline=(190, 190, 190, 255))
    d.rectangle([border, border, w - border - 1, border + content_px[1] - 1], fill=(0, 0, 0, 0))
    return shadowed(im, offset=(4, 6), blur=5, alpha=90), (border, border, foot)


def crossing(out):
    """The page and the actor cross the page in opposite directions, pass and hold, then go on."""
    folder = files_of(out, "crossing")
    page = (0.05, 0.05, 0.55, 0.55)
    cam = (0.61, 0.3, 0.95, 0.64)
    words = (0.06, 0.76, 0.94, 0.93)
    label = (0.03, 0.73, 0.97, 0.96)
    page_keys = [(0, moved(page, 1.0)), (1.4, page), (4.7, page), (6.0, moved(page, -0.6))]
    cam_keys = [(0, moved(cam, -1.0)), (1.4, cam), (4.7, cam), (6.0, moved(cam, 0.45))]
    layers = [sequence(folder, "rays", sunburst(8), 125, (0, 0, 1, 1), comment="turning rays")]
    for name, box, keys, tint in (("page", page, page_keys, (255, 255, 255, 255)),
                                  ("camera", cam, cam_keys, (255, 250, 225, 255))):
        pic, (b, _, foot) = polaroid(box_px(box), 10, 34, tint)
        pad = (pic.width - box_px(box)[0]) // 2 - b  # the shadow's margin
        outer = (box[0] - (b + pad) / W, box[1] - (b + pad) / H,
                 box[2] + (pic.width - box_px(box)[0] - b - pad) / W, box[3] + (pic.height - box_px(box)[1] - b - pad) / H)
        dx, dy = outer[0] - box[0], outer[1] - box[1]
        ex, ey = outer[2] - box[2], outer[3] - box[3]
        frame_keys = [(t, (k[0] + dx, k[1] + dy, k[2] + ex, k[3] + ey)) for t, k in keys]
        save_png(pic, os.path.join(folder, f"{name}-card.png"))
        layers.append(layer("image", el("source", file=f"{name}-card.png"), *placed(frame_keys[0][1], frame_keys),
                            comment=f"the {name}'s card"))
        layers.append(layer("process" if name == "page" else "webcam", *placed(keys[0][1], keys),
                            comment="the replayed page from the right" if name == "page" else "the actor from the left"))
    tag = Image.new("RGBA", box_px(label), (0, 0, 0, 0))
    ImageDraw.Draw(tag).rounded_rectangle([0, 0, tag.width - 1, tag.height - 1], radius=24, fill=(255, 204, 60, 235),
                                          outline=(255, 255, 255, 255), width=4)
    label_keys = [(0, moved(label, 0, 0.3)), (1.0, moved(label, 0, 0.3)), (1.6, label), (6.0, label)]
    layers += [
        image(folder, "label.png", tag, label, *path(label_keys), comment="a yellow label rises"),
        credit_text(words, fill=(90, 40, 10), shadow=False,
                    anims=path([(t, moved(words, 0, b[1] - label[1])) for t, b in label_keys])
                    + fade([(0, 0), (1.2, 0), (1.8, 1)])),
    ]
    write_script(out, "crossing.scriptlet", layers)


def curtain(size, colour, folds):
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    px = im.load()
    for x in range(w):
        shade = 0.62 + 0.38 * math.sin(2 * math.pi * folds * x / w) ** 2
        c = tuple(round(v * shade) for v in colour) + (255,)
        for y in range(h):
            px[x, y] = c
    return im


def walkout(out):
    """On a stage, the curtains open on the page; its artwork walks off and leaves the actor's face."""
    folder = files_of(out, "walkout")
    stage = gradient((34, 16, 46), (14, 6, 20))
    stage.alpha_composite(glow(230, (255, 236, 200), 90), (W // 2 - 230, 140 - 230))
    d = ImageDraw.Draw(stage)
    for i in range(8):
        y = 384 + i * 12
        d.line([(0, y), (W, y)], fill=(112 - i * 4, 70 - i * 3, 40, 255), width=11)
    page = (0.15, 0.085, 0.85, 0.785)
    cam = (0.72, 0.52, 0.96, 0.76)
    words = (0.1, 0.8, 0.9, 0.97)
    left, right = (0.0, 0.0, 0.52, 1.0), (0.48, 0.0, 1.0, 1.0)
    red = (170, 24, 36)
    drape = curtain(box_px(left), red, 5)
    gold = ImageDraw.Draw(drape)
    valance = Image.new("RGBA", (W, 54), (0, 0, 0, 0))
    vd = ImageDraw.Draw(valance)
    vd.rectangle([0, 0, W, 40], fill=(150, 20, 32, 255))
    for x in range(0, W, 32):
        vd.pieslice([x - 4, 14, x + 36, 54], 0, 180, fill=(150, 20, 32, 255))
    vd.line([(0, 38), (W, 38)], fill=(230, 180, 80, 255), width=4)
    gold.line([(0, 0), (0, H)], fill=(120, 14, 24, 255), width=2)
    open_left = [(0, left), (0.2, left), (1.2, moved(left, -0.4)), (6.0, moved(left, -0.4))]
    open_right = [(0, right), (0.2, right), (1.2, moved(right, 0.4)), (6.0, moved(right, 0.4))]
    card, _ = polaroid(box_px(cam), 8, 26, (255, 255, 255, 255))
    pad = (card.width - box_px(cam)[0]) // 2 - 8
    card_box = (cam[0] - (8 + pad) / W, cam[1] - (8 + pad) / H,
                cam[2] + (card.width - box_px(cam)[0] - 8 - pad) / W, cam[3] + (card.height - box_px(cam)[1] - 8 - pad) / H)
    away = [(0, 0), (2.0, 0), (2.6, 1), (4.4, 1), (5.0, 0)]
    layers = [
        image(folder, "stage.png", stage, (0, 0, 1, 1), colours=None, comment="the stage"),
        layer("process", rect(*page), comment="the replayed page: its artwork walks out and comes back"),
        image(folder, "curtain-left.png", drape, left, *path(open_left), comment="the curtains open"),
        image(folder, "curtain-right.png", drape.transpose(Image.FLIP_LEFT_RIGHT), right, *path(open_right)),
        image(folder, "valance.png", valance, (0, 0, 1, 54 / H)),
        image(folder, "camera-card.png", card, card_box, *fade(away), comment="the actor, while the stage is bare"),
        layer("webcam", rect(*cam), *fade(away)),
        credit_text(words, fill=(255, 222, 140), anims=fade([(0, 0), (1.2, 0), (2.0, 1)])),
    ]
    write_script(out, "walkout.scriptlet", layers)


# ---------------------------------------------------------------------------------------------
# Text layouts: the recorded page in a process layer beside or above its text, which every text
# layer of the layout receives whole. Laid out for 640 by 480.

def paper(size, base, seed, grain=10):
    im = Image.new("RGBA", size, base + (255,))
    rnd = random.Random(seed)
    d = ImageDraw.Draw(im)
    for _ in range(size[0] * size[1] // 60):
        x, y = rnd.randrange(size[0]), rnd.randrange(size[1])
        k = rnd.randint(-grain, grain)
        d.point((x, y), fill=tuple(max(0, min(255, c + k)) for c in base) + (255,))
    return im


def text_fade():
    return fade([(0, 0), (0.2, 0), (0.8, 1)])


def t1(out, name):
    """A picture book: the page above, the words below on cream paper."""
    folder = files_of(out, name)
    bg = paper((W, H), (250, 242, 222), 41)
    d = ImageDraw.Draw(bg)
    d.rectangle([8, 8, W - 9, H - 9], outline=(196, 160, 110, 255), width=2)
    d.rectangle([13, 13, W - 14, H - 14], outline=(220, 196, 150, 255), width=1)
    page = (0.17, 0.04, 0.83, 0.70)
    layers = [
        image(folder, "paper.png", bg, (0, 0, 1, 1), colours=64, comment="cream paper"),
        image(folder, "mat.png", frame(box_px(grown(page, 8)), 8, (255, 255, 255, 255), inner=(170, 130, 90, 255)),
              grown(page, 8), comment="a white mat around the page"),
        layer("process", rect(*page), comment="the replayed page"),
        text_layer((0.06, 0.73, 0.94, 0.97), 0.05, (74, 46, 24), SERIF, shadow=False, anims=text_fade()),
    ]
    write_script(out, name + ".scriptlet", layers)


def t2(out, name):
    """The page on a desk at the left, the words on a sheet of lined paper at the right."""
    folder = files_of(out, name)
    desk = gradient((96, 140, 170), (60, 96, 126))
    bokeh(desk, 51, 30, [(255, 255, 255)], 10, 40, (10, 30))
    page = (0.03, 0.2, 0.57, 0.74)
    sheet = (0.6, 0.05, 0.98, 0.95)
    w, h = box_px(sheet)
    note = paper((w, h), (252, 252, 246), 52, 6)
    nd = ImageDraw.Draw(note)
    for y in range(52, h - 10, 26):
        nd.line([(10, y), (w - 10, y)], fill=(200, 220, 240, 255), width=1)
    nd.line([(30, 0), (30, h)], fill=(230, 130, 130, 255), width=2)
    for y in (70, h // 2, h - 70):
        nd.ellipse([9, y - 7, 23, y + 7], fill=(96, 140, 170, 255))
    note = shadowed(note, offset=(4, 6), blur=5)
    pad = (note.width - w) // 2
    layers = [
        image(folder, "desk.png", desk, (0, 0, 1, 1), colours=None, comment="a blue desk"),
        image(folder, "frame.png", frame(box_px(grown(page, 8)), 8, (250, 250, 250, 255), inner=(90, 120, 150, 255)),
              grown(page, 8), comment="the page's white frame"),
        layer("process", rect(*page), comment="the replayed page"),
        image(folder, "sheet.png", note, grown(sheet, pad), comment="lined paper"),
        text_layer((sheet[0] + 40 / W, sheet[1] + 0.05, sheet[2] - 0.02, sheet[3] - 0.05), 0.048, (30, 44, 90),
                   SANS, shadow=False, anims=text_fade()),
    ]
    write_script(out, name + ".scriptlet", layers)


def book(size):
    """An open book seen from above: two cream leaves, a shaded spine, a dark cover behind."""
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([0, 6, w - 1, h - 1], radius=14, fill=(110, 40, 40, 255))
    for side in (0, 1):
        x0 = 10 if side == 0 else w // 2
        x1 = w // 2 if side == 0 else w - 10
        leaf = paper((x1 - x0, h - 26), (250, 244, 226), 60 + side, 6)
        ld = ImageDraw.Draw(leaf)
        for i in range(28):  # darker towards the spine
            x = leaf.width - 1 - i if side == 0 else i
            k = (28 - i) * 3
            ld.line([(x, 0), (x, leaf.height)], fill=(250 - k, 244 - k, 226 - k, 255))
        im.alpha_composite(leaf, (x0, 10))
    for i in range(4):
        d.line([(12 + i, h - 14 + i), (w - 13 - i, h - 14 + i)], fill=(232 - i * 20, 224 - i * 20, 206 - i * 20, 255))
    return im


def t5(out, name):
    """An open book on a table: the page on the left leaf, the words on the right one."""
    folder = files_of(out, name)
    table = gradient((150, 100, 60), (110, 70, 40))
    d = ImageDraw.Draw(table)
    rnd = random.Random(71)
    for _ in range(60):
        y = rnd.uniform(0, H)
        d.line([(0, y), (W, y + rnd.uniform(-8, 8))], fill=(90, 58, 34, 60), width=rnd.choice((1, 2)))
    cover = (0.02, 0.08, 0.98, 0.94)
    page = (0.06, 0.25, 0.48, 0.67)
    ribbon_ = Image.new("RGBA", (24, 90), (0, 0, 0, 0))
    ImageDraw.Draw(ribbon_).polygon([(0, 0), (24, 0), (24, 90), (12, 76), (0, 90)], fill=(200, 40, 60, 255))
    layers = [
        image(folder, "table.png", table, (0, 0, 1, 1), colours=None, comment="a wooden table"),
        image(folder, "book.png", shadowed(book(box_px(cover)), blur=7), grown(cover, shadow_pad(blur=7)),
              comment="the open book"),
        image(folder, "mat.png", frame(box_px(grown(page, 6)), 6, (120, 70, 50, 255)), grown(page, 6),
              comment="the picture's edge"),
        layer("process", rect(*page), comment="the replayed page on the left leaf"),
        stamp(el("source", file="bookmark.png"), 0.14, 0.5, 0, 0.8, 0.89, comment="a ribbon bookmark"),
        text_layer((0.53, 0.15, 0.95, 0.87), 0.05, (60, 36, 24), SERIF, shadow=False, anims=text_fade()),
    ]
    save_png(ribbon_, os.path.join(folder, "bookmark.png"), 16)
    write_script(out, name + ".scriptlet", layers)


def chalkboard():
    im = Image.new("RGBA", (W, H), (110, 72, 40, 255))
    d = ImageDraw.Draw(im)
    board = paper((W - 40, H - 40), (40, 76, 58), 81, 8)
    im.alpha_composite(board, (20, 20))
    d.rectangle([17, 17, W - 18, H - 18], outline=(80, 50, 26, 255), width=3)
    d.rectangle([20, H - 34, W - 20, H - 20], fill=(128, 86, 50, 255))
    for x, c in ((460, (250, 250, 250)), (490, (250, 220, 120)), (515, (240, 150, 160))):
        d.rounded_rectangle([x, H - 36, x + 22, H - 29], radius=3, fill=c + (255,))
    return im


def chalk_doodles():
    """A sun, a star and a smile in chalk, under the page at the right."""
    im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    chalk = (245, 240, 225, 200)
    cx, cy = 360, 390
    d.ellipse([cx - 26, cy - 26, cx + 26, cy + 26], outline=(250, 222, 120, 210), width=4)
    for i in range(10):
        a = 2 * math.pi * i / 10
        d.line([(cx + 34 * math.cos(a), cy + 34 * math.sin(a)), (cx + 46 * math.cos(a), cy + 46 * math.sin(a))],
               fill=(250, 222, 120, 210), width=3)
    sx, sy = 470, 392
    pts = [(sx + (30 if i % 2 == 0 else 13) * math.sin(math.pi * i / 5),
            sy - (30 if i % 2 == 0 else 13) * math.cos(math.pi * i / 5)) for i in range(10)]
    d.line(pts + [pts[0]], fill=chalk, width=3)
    hx, hy = 570, 392
    d.ellipse([hx - 28, hy - 28, hx + 28, hy + 28], outline=(240, 160, 170, 210), width=3)
    d.ellipse([hx - 12, hy - 10, hx - 6, hy - 4], fill=(240, 160, 170, 210))
    d.ellipse([hx + 6, hy - 10, hx + 12, hy - 4], fill=(240, 160, 170, 210))
    d.arc([hx - 16, hy - 12, hx + 16, hy + 16], 20, 160, fill=(240, 160, 170, 210), width=3)
    return im.filter(ImageFilter.GaussianBlur(0.6))


def pushpin(size):
    """A red drawing pin seen from the front, with its shadow."""
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    r = size * 0.36
    c = size / 2
    d.ellipse([c - r + 3, c - r + 4, c + r + 3, c + r + 4], fill=(0, 0, 0, 90))
    d.ellipse([c - r, c - r, c + r, c + r], fill=(210, 36, 40, 255), outline=(140, 20, 24, 255), width=2)
    d.ellipse([c - r * 0.55, c - r * 0.6, c - r * 0.05, c - r * 0.1], fill=(250, 150, 150, 255))
    return im


def t6(out, name):
    """A classroom chalkboard: the words in chalk at the left, the page pinned up at the right."""
    folder = files_of(out, name)
    page = (0.45, 0.08, 0.93, 0.56)
    layers = [
        image(folder, "board.png", chalkboard(), (0, 0, 1, 1), colours=None, comment="the chalkboard"),
        image(folder, "photo.png", shadowed(frame(box_px(grown(page, 9)), 9, (252, 252, 248, 255)), blur=5),
              grown(page, 9 + shadow_pad(blur=5)), comment="the page pinned up like a photo"),
        layer("process", rect(*page), comment="the replayed page"),
        image(folder, "doodles.png", chalk_doodles(), (0, 0, 1, 1), comment="chalk doodles"),
        text_layer((0.06, 0.08, 0.41, 0.88), 0.05, (248, 246, 236), SANS, shadow=False, anims=text_fade()),
    ]
    save_png(pushpin(36), os.path.join(folder, "pin.png"), 32)
    layers.insert(3, stamp(el("source", file="pin.png"), 0.075, 0.5, 0.5, 0.69, 0.06, comment="a drawing pin"))
    write_script(out, name + ".scriptlet", layers)


def subtitles(out, name, band_colour, text_colour, rounded):
    """The page over the whole frame with its words as subtitles on a band."""
    folder = files_of(out, name)
    if rounded:
        band = (0.04, 0.74, 0.96, 0.97)
        w, h = box_px(band)
        pic = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        ImageDraw.Draw(pic).rounded_rectangle([0, 0, w - 1, h - 1], radius=18, fill=band_colour,
                                              outline=(230, 244, 255, 200), width=2)
    else:
        band = (0.0, 0.73, 1.0, 1.0)
        w, h = box_px(band)
        pic = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        d = ImageDraw.Draw(pic)
        for y in range(h):
            a = round(band_colour[3] * min(1.0, y / 14))
            d.line([(0, y), (w, y)], fill=band_colour[:3] + (a,))
    keys = [(0, moved(band, 0, 0.3)), (0.5, band)]
    layers = [
        layer("process", rect(0, 0, 1, 1), comment="the replayed page, the whole frame"),
        image(folder, "band.png", pic, band, *path(keys), comment="the subtitle band rises"),
        text_layer((band[0] + 0.03, band[1] + 0.025, band[2] - 0.03, band[3] - 0.02), 0.05, text_colour, SANS,
                   anims=text_fade()),
    ]
    write_script(out, name + ".scriptlet", layers)


# ---------------------------------------------------------------------------------------------

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "Trailers"),
                        help="folder to write into (default: resources/Trailers)")
    out = os.path.abspath(parser.parse_args().out)
    # Only what this tool makes is replaced: the folder also holds the program's trailer.
    for sub in ("credit", "layout"):
        shutil.rmtree(os.path.join(out, sub), ignore_errors=True)
    for name in ("dedication", "closing"):
        shutil.rmtree(os.path.join(out, name + "_files"), ignore_errors=True)
        if os.path.exists(os.path.join(out, name + ".scriptlet")):
            os.remove(os.path.join(out, name + ".scriptlet"))
    os.makedirs(os.path.join(out, "credit"))
    os.makedirs(os.path.join(out, "layout"))

    dedication(out)
    closing(out)
    credit = os.path.join(out, "credit")
    slide(credit)
    for name in ("panoramic_first", "panoramic", "panoramic_last"):
        panoramic(credit, name)
    behindscene(credit)
    crossing(credit)
    walkout(credit)
    layout = os.path.join(out, "layout")
    t1(layout, "t1")
    t2(layout, "t2")
    t5(layout, "t5")
    t6(layout, "t6")
    subtitles(layout, "subwarm", (120, 52, 16, 215), (255, 236, 196), rounded=False)
    subtitles(layout, "subcool", (20, 60, 110, 205), (236, 248, 255), rounded=True)
    make_story.credits.write(os.path.join(out, CREDITS_FILE))
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs
                if f.endswith((".png", ".scriptlet")))
    print(f"make_scriptlets: wrote the scriptlets to {out} ({total / 1e6:.1f} MB)")


if __name__ == "__main__":
    sys.exit(main())
