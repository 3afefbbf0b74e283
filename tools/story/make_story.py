#!/usr/bin/python3
"""Builds the bundled story "The Moonlit Acorn" from Debian packages.

Pictures are composed from the Open Clip Art Library (openclipart-png), word sounds and the
page readings are spoken by espeak-ng, the music is played by sox, and the movies are encoded
by ffmpeg. Every output is written from scratch into the target folder, so running this again
gives the same story. See README.md beside this file.
"""

import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import wave

from PIL import Image, ImageDraw, ImageEnhance, ImageFilter, ImageFont, ImageOps

CLIPART = "/usr/share/openclipart/png"
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
W, H = 640, 480
STORY = "moonlit-acorn"
VOICE = ["-v", "en-us+f3", "-s", "135", "-p", "55"]

# Face colour keys: the actor's face is tinted towards the character's fur or feathers.
HAZEL_KEY = "b5835a"
OLLIE_KEY = "d8c9a3"

TITLE = "The Moonlit Acorn"

# The pages: who reads them and what they say. Kept free of contractions so that every word
# has a plain sound file name.
# A line break stands at a pause, so that each page reads in three lines in the record window's
# text view, which keeps a line whole when it is at most the view's width less 100 points wide
# in 18-point Helvetica: the longest line here is about 370 points.
PAGES = [
    ("Hazel", "Hazel the squirrel found the biggest acorn\n"
              "in the whole wood. It was round and shiny\nand brown, and she hugged it tight."),
    ("Ollie", "Ollie the owl looked down from his tree.\n\"What a fine acorn, Hazel! Hold it tight,\n"
              "so it does not roll down the hill.\""),
    ("Hazel", "Oh no! The acorn rolled down the hill\nand hid in the tall grass. Now the sun was\n"
              "going to sleep, and Hazel could not see."),
    ("Ollie", "Ollie opened his big round eyes.\n\"I can see in the dark,\" he said. \"Come, Hazel,\n"
              "we will look together under the moon.\""),
    ("Hazel", "There it was, shining in the grass by the river!\nHazel gave Ollie a big hug.\n"
              "\"Thank you, Ollie. Let us share it at breakfast!\""),
]

SYNOPSIS = ("Hazel the squirrel finds the biggest acorn in the wood and loses it down the hill "
            "just as the sun goes to sleep. Her friend Ollie the owl, who can see in the dark, "
            "helps her look for it under the moon.")


class Credits:
    """Collects every clip-art file a picture was made from."""

    def __init__(self):
        self.files = {}

    def use(self, rel, what):
        self.files.setdefault(rel, set()).add(what)

    def write(self, path):
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "openclipart-png"],
                                 capture_output=True, text=True).stdout.strip() or "unknown"
        with open(path, "w") as out:
            out.write(f"{TITLE}: credits\n\n")
            out.write("Story and arrangement: the Tandrel developers, released with Tandrel.\n")
            out.write("Pictures are composed by tools/story/make_story.py from public-domain\n")
            out.write("artwork of the Open Clip Art Library, as packaged by Debian in\n")
            out.write(f"openclipart-png {version} (files below /usr/share/openclipart/png):\n\n")
            for rel in sorted(self.files):
                out.write(f"  {rel}\n      used for: {', '.join(sorted(self.files[rel]))}\n")
            out.write("\nSkies, hills, grass, water and glows are drawn by the same tool.\n")
            out.write("Word sounds and page readings: espeak-ng (voice en-us+f3).\n")
            out.write("Music and movie sounds: synthesised with sox.\n")
            out.write("Movies: encoded with ffmpeg (H.264 and AAC).\n")


credits = Credits()


def clip(rel, what):
    """Loads a clip-art picture, cropped to its visible part."""
    credits.use(rel, what)
    im = Image.open(os.path.join(CLIPART, rel)).convert("RGBA")
    box = im.getbbox()
    return im.crop(box) if box else im


def scaled(im, height=None, width=None):
    if height is not None:
        width = max(1, round(im.width * height / im.height))
    else:
        height = max(1, round(im.height * width / im.width))
    return im.resize((width, height), Image.LANCZOS)


def paste(canvas, im, cx, bottom):
    """Pastes im with its bottom centre at (cx, bottom) in pixels."""
    canvas.alpha_composite(im, (round(cx - im.width / 2), round(bottom - im.height)))


def save_png(im, path, colours=96):
    """Writes a small palette PNG; transparency survives the quantisation.

    colours=None keeps full colour, for skies and other gradients, which a palette bands.
    """
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if colours is None:
        im.convert("RGB" if im.mode != "RGBA" or im.getextrema()[3][0] == 255 else "RGBA").save(path, optimize=True)
        return
    if im.mode == "RGBA":
        q = im.quantize(colors=colours, method=Image.FASTOCTREE, dither=Image.NONE)
    else:
        q = im.convert("RGB").quantize(colors=colours, method=Image.MEDIANCUT, dither=Image.NONE)
    q.save(path, optimize=True)


def gradient(top, bottom, size=(W, H)):
    im = Image.new("RGBA", size)
    d = ImageDraw.Draw(im)
    for y in range(size[1]):
        f = y / max(1, size[1] - 1)
        d.line([(0, y), (size[0], y)], fill=tuple(round(a + (b - a) * f) for a, b in zip(top, bottom)) + (255,))
    return im


def hill(canvas, colour, base, height, phase=0.0, waves=1.3):
    d = ImageDraw.Draw(canvas)
    pts = [(0, canvas.height)]
    for x in range(0, canvas.width + 8, 8):
        pts.append((x, base - height * (0.5 + 0.5 * math.sin(phase + waves * math.pi * x / canvas.width))))
    pts.append((canvas.width, canvas.height))
    d.polygon(pts, fill=colour)


def darken(im, factor, tint=(40, 60, 120)):
    """Night version of a picture: darker and bluer, alpha kept."""
    rgb = ImageEnhance.Brightness(im.convert("RGB")).enhance(factor)
    blue = Image.new("RGB", im.size, tint)
    rgb = Image.blend(rgb, blue, 0.25)
    out = rgb.convert("RGBA")
    out.putalpha(im.getchannel("A"))
    return out


def glow(radius, colour, strength=200):
    size = radius * 2
    im = Image.new("RGBA", (size, size), colour + (0,))
    a = Image.new("L", (size, size), 0)
    d = ImageDraw.Draw(a)
    for r in range(radius, 0, -1):
        d.ellipse([radius - r, radius - r, radius + r, radius + r],
                  fill=round(strength * (1 - r / radius) ** 1.5))
    im.putalpha(a)
    return im


def grass_blades(canvas, seed, count, top, bottom, colours, sway=0.0):
    rnd = random.Random(seed)
    d = ImageDraw.Draw(canvas)
    for _ in range(count):
        x = rnd.uniform(-10, canvas.width + 10)
        h = rnd.uniform(0.5, 1.0) * (bottom - top)
        lean = rnd.uniform(-12, 12) + sway * rnd.uniform(8, 16)
        w = rnd.uniform(3, 7)
        c = rnd.choice(colours)
        d.polygon([(x - w, bottom), (x + w, bottom), (x + lean, bottom - h)], fill=c)


def moon_path(cx, top, rows):
    """The moon's reflection on still water: short soft strokes that widen towards the viewer."""
    im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    rnd = random.Random(7)
    for i in range(rows):
        y = top + i * 56 / rows
        half = 18 + i * 1.2
        for _ in range(3):
            x = cx + rnd.uniform(-half, half)
            length = rnd.uniform(6, 22)
            d.line([(x - length / 2, y), (x + length / 2, y)],
                   fill=(205, 215, 240, rnd.randint(70, 190)), width=rnd.choice((1, 2)))
    return im.filter(ImageFilter.GaussianBlur(0.8))


# ---------------------------------------------------------------------------------------------
# Characters

def hazel_sprite():
    """The squirrel, recoloured from grey to hazel brown (glasses and book stay as they are)."""
    im = clip("education/books/cartoon_squirrel_mike_sm1.png", "Hazel")
    px = im.load()
    for y in range(im.height):
        for x in range(im.width):
            r, g, b, a = px[x, y]
            if a and max(r, g, b) - min(r, g, b) < 12 and 60 < r < 235:
                v = r / 255
                px[x, y] = (round(205 * v), round(130 * v), round(72 * v), a)
    return im


def worried(hazel):
    """Hazel with her grin painted over by a small open "oh" mouth."""
    im = hazel.copy()
    d = ImageDraw.Draw(im)
    muzzle = (236, 236, 236, 255)
    d.ellipse([82, 139, 141, 179], fill=muzzle)
    d.ellipse([83, 137, 95, 151], fill=muzzle)
    d.ellipse([131, 137, 143, 151], fill=muzzle)
    d.ellipse([104, 151, 122, 173], fill=(70, 30, 25, 255), outline=(40, 20, 10, 255), width=2)
    d.chord([107, 162, 119, 172], 0, 180, fill=(210, 110, 110, 255))
    return im


# Where the head sits inside the cropped sprites (fractions: left, top, side of a square).
HAZEL_HEAD = (50 / 348, 30 / 486, 150 / 486)
OLLIE_HEAD = (25 / 160, 0 / 279, 110 / 279)


def ollie_frames():
    """The owl with its eyes open and shut, for blinking sequences."""
    owl = clip("animals/birds/gufo_civetta_architetto__01.png", "Ollie")
    shut = owl.copy()
    d = ImageDraw.Draw(shut)
    for cx in (61, 99):
        d.ellipse([cx - 15, 14, cx + 15, 44], fill=(222, 214, 190, 255), outline=(60, 60, 40, 255))
        d.arc([cx - 13, 22, cx + 13, 40], 10, 170, fill=(60, 50, 30, 255), width=3)
    return [owl, shut]


def face_square(head, sprite, height_frac, pin_x, pin_y):
    """The page's default face square (x, y from the top, side s) over a stamp's head.

    The story gives one side, as a fraction of the page height: the face is drawn that tall and
    as wide as its own proportions make it, from x. So x is the head's left edge, not the left
    of a box as wide as the fraction of the (wider) page.
    """
    h_px = height_frac * H
    w_px = h_px * sprite.width / sprite.height
    left_px = pin_x * W - 0.5 * w_px
    top_px = pin_y * H - h_px
    side_px = head[2] * h_px
    head_left = left_px + head[0] * w_px
    return round(head_left / W, 3), round((top_px + head[1] * h_px) / H, 3), round(side_px / H, 3)


# ---------------------------------------------------------------------------------------------
# Scene scripts

def fmt(v):
    return f"{v:.3f}".rstrip("0").rstrip(".") if isinstance(v, float) else str(v)


def el(name, **attrs):
    return "<%s %s/>" % (name, " ".join(f'{k}="{fmt(v)}"' for k, v in attrs.items()))


def layer(kind, *children, comment=None, **attrs):
    head = " ".join([f'type="{kind}"'] + [f'{k}="{fmt(v)}"' for k, v in attrs.items()])
    lines = []
    if comment:
        lines.append(f"  <!-- {comment} -->")
    lines.append(f"  <layer {head}>")
    lines += [f"    {c}" for c in children]
    lines.append("  </layer>")
    return "\n".join(lines)


def rect(x1, y1, x2, y2):
    return el("target", type="rect", x1=float(x1), y1=float(y1), x2=float(x2), y2=float(y2))


def linear(target, start, end, frm, to):
    return el("anim", type="linear", target=target, start=float(start), end=float(end),
              **{"from": float(frm)}, to=float(to))


def write_script(folder, name, layers):
    with open(os.path.join(folder, name), "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<scene>\n')
        out.write("\n".join(layers))
        out.write("\n</scene>\n")


def sprite_box(im, x1, y1, x2, y2):
    """A picture for an image layer with the target rectangle (x1, y1)-(x2, y2).

    An image layer stretches its picture to its rectangle, so the picture is given the
    rectangle's own proportions, centred with transparent margins.
    """
    bw, bh = round((x2 - x1) * W), round((y2 - y1) * H)
    im = im.copy()
    im.thumbnail((bw, bh), Image.LANCZOS)
    box = Image.new("RGBA", (bw, bh), (0, 0, 0, 0))
    box.alpha_composite(im, ((bw - im.width) // 2, (bh - im.height) // 2))
    return box


class Art:
    """Pictures shared by several pages and movies, made once."""

    def __init__(self):
        self.hazel = hazel_sprite()
        self.ollie = ollie_frames()
        self.acorn = clip("plants/acorn_jonathan_dietrich_01.png", "the acorn")
        self.tree = clip("plants/trees/fall_coloured_tree_geral_01.png", "the autumn tree")
        self.pine = clip("plants/trees/evergreen/plain_tree_01.png", "pine trees")
        self.pine2 = clip("plants/trees/evergreen/tree_02.png", "pine trees")
        self.moon = clip("science/astronomy/full_moon_dan_gerhards_01.png", "the moon")
        self.sun = clip("signs_and_symbols/weather/sole_ezechiele_01.png", "the sun")
        self.cloud = clip("shapes/callouts/cloud.png", "clouds")
        self.star = clip("shapes/star_double_tom_webb_.png", "stars")
        self.leaf = clip("plants/fall_coloured_leaf_geral_01.png", "falling leaves")
        self.leaf2 = clip("plants/leaf_01.png", "falling leaves")
        self.butterfly = clip("animals/bugs/butterfly_jonvdveen_01.png", "the butterfly")
        self.hat = clip("recreation/party/hat_01.png", "the party hat")
        self.mushroom = clip("plants/mushroom.png", "mushrooms")
        self.mushroom2 = clip("plants/mushroom_benji_park_.png", "mushrooms")
        self.flower = clip("plants/flowers/flower_01.png", "flowers")
        self.flower2 = clip("plants/flowers/red_flower_01.png", "flowers")
        self.balloons = clip("recreation/party/balloons_01.png", "the closing balloons")
        self.landscape = clip("unsorted/landscape_near_the_river_01.png", "the wood by the river")
        # the sun picture has a cloud beside it; keep the sun disc
        self.sun_disc = self.sun.crop((0, 0, round(self.sun.width * 0.62), round(self.sun.height * 0.62)))


def stamp(src, height, sx, sy, dx, dy, *extra, comment=None):
    return layer("stamp", *([src] + [el("size", height=float(height)),
                                     el("pin", sx=float(sx), sy=float(sy), dx=float(dx), dy=float(dy))]
                            + list(extra)), comment=comment)


def numbered(folder, base, frames, delay_ms):
    for i, im in enumerate(frames, start=1):
        save_png(im, os.path.join(folder, f"{base}{i:04d}.png"))
    return el("source", base=base, start=1, end=len(frames), ext="png", delay=delay_ms)


def falling_leaves(art, count, frames, seed):
    rnd = random.Random(seed)
    leaves = []
    for i in range(count):
        pic = scaled(art.leaf if i % 2 else art.leaf2, width=rnd.randint(26, 40))
        leaves.append((pic, rnd.uniform(0, W), rnd.uniform(0, 1), rnd.uniform(20, 50), rnd.uniform(0, 6.28)))
    out = []
    for f in range(frames):
        im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        for pic, x, phase, swing, ph in leaves:
            p = (phase + f / frames) % 1.0
            angle = 35 * math.sin(ph + 2 * math.pi * f / frames)
            rot = pic.rotate(angle, expand=True, resample=Image.BICUBIC)
            im.alpha_composite(rot, (round(x + swing * math.sin(ph + 2 * math.pi * p)) % W,
                                     round(-60 + p * (H + 60))))
        out.append(im)
    return out


def page1(art, folder):
    """Hazel finds the acorn: a sunny wood by the river."""
    bg = art.landscape
    # leave out the river bank at the left edge; Hazel's wood starts beyond it
    crop_h = round(bg.height * 0.92)
    crop_w = round(crop_h * 4 / 3)
    bg = bg.crop((bg.width - crop_w, bg.height - crop_h, bg.width, bg.height)).resize((W, H), Image.LANCZOS)
    bg = bg.convert("RGBA")
    paste(bg, scaled(art.mushroom, height=60), 560, 470)
    paste(bg, scaled(art.mushroom2, height=44), 600, 472)
    save_png(bg, os.path.join(folder, "wood.png"), 128)
    save_png(sprite_box(art.cloud, 0, 0, 0.3, 0.16), os.path.join(folder, "cloud.png"), 16)
    flap = [sprite_box(art.butterfly, 0, 0, 0.08, 0.1),
            sprite_box(art.butterfly.resize((art.butterfly.width * 2 // 5, art.butterfly.height)), 0, 0, 0.08, 0.1)]
    leaves = falling_leaves(art, 7, 36, 1)
    face = face_square(HAZEL_HEAD, art.hazel, 0.58, 0.36, 0.97)
    layers = [
        layer("image", el("source", file="wood.png"), rect(0, 0, 1, 1), comment="the wood by the river"),
        layer("image", el("source", file="cloud.png"), rect(-0.3, 0.04, 0, 0.2),
              linear("x1", 0.05, 30, -0.3, 1.0), linear("x2", 0.05, 30, 0, 1.3),
              comment="a cloud drifts across the sky"),
        stamp(el("source", file="../hazel.png"), 0.58, 0.5, 1, 0.36, 0.97, comment="Hazel"),
        layer("face", colorize=HAZEL_KEY, comment="the actor's face"),
        stamp(el("source", file="../acorn.png"), 0.12, 0.5, 1, 0.3, 0.77,
              linear("alpha", 0.5, 1.5, 0, 1), comment="the acorn appears in her paws"),
        # in front of Hazel, or her tail would hide it half the way
        layer("image", numbered(folder, "flutter", flap, 150), rect(0.62, 0.55, 0.7, 0.65),
              linear("x1", 1, 9, 0.62, 0.2), linear("x2", 1, 9, 0.7, 0.28),
              linear("y1", 1, 9, 0.55, 0.3), linear("y2", 1, 9, 0.65, 0.4),
              comment="a butterfly flutters past"),
        layer("image", numbered(folder, "leaves", leaves, 110), rect(0, 0, 1, 1), comment="falling leaves"),
    ]
    write_script(os.path.dirname(folder), "page1.xml", layers)
    return face


def blink(folder, base, art):
    frames = [scaled(f, height=300) for f in art.ollie]
    for i, im in enumerate(frames, start=1):
        save_png(im, os.path.join(folder, f"{base}{i:04d}.png"), 64)
    # open for a while, a quick blink, then the same again
    return [el("source", base=base, start=1, end=2, ext="png", delay=100),
            el("anim", type="discrete", target="index", delay=0.25, value="0 0 1 (0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 1)")]


def day_wood(art, with_tree=True):
    bg = gradient((120, 180, 240), (200, 230, 250))
    hill(bg, (120, 190, 70, 255), 360, 60, 0.4)
    hill(bg, (90, 165, 55, 255), 420, 40, 2.0, 2.1)
    for x, h in ((70, 170), (150, 130), (230, 150)):
        paste(bg, scaled(art.pine2 if x % 20 else art.pine, height=h), x, 380)
    if with_tree:
        paste(bg, scaled(art.tree, height=430), 500, 470)
    for x, y in ((60, 465), (140, 470), (300, 462), (380, 474)):
        paste(bg, scaled(art.flower2 if x % 3 else art.flower, height=46), x, y)
    return bg


def page2(art, folder):
    """Ollie in the autumn tree warns Hazel about the steep hill."""
    save_png(day_wood(art), os.path.join(folder, "tree.png"), None)
    face = face_square(OLLIE_HEAD, scaled(art.ollie[0], height=300), 0.34, 0.62, 0.47)
    layers = [
        layer("image", el("source", file="tree.png"), rect(0, 0, 1, 1), comment="Ollie's tree"),
        layer("stamp", *blink(folder, "owl", art), el("size", height=0.34),
              el("pin", sx=0.5, sy=1.0, dx=0.62, dy=0.47), comment="Ollie on his branch, blinking"),
        layer("face", colorize=OLLIE_KEY, comment="the actor's face"),
        stamp(el("source", file="../hazel.png"), 0.3, 0.5, 1, 0.22, 0.98, comment="Hazel, far below"),
        stamp(el("source", file="../acorn.png"), 0.07, 0.5, 1, 0.19, 0.88, comment="the acorn in Hazel's paws"),
        stamp(el("source", file="../leaf.png"), 0.06, 0.5, 0.5, 0.56, 0.2,
              linear("y1", 2, 8, 0, 0.7), linear("y2", 2, 8, 1, 1.7), linear("alpha", 7, 8, 1, 0),
              comment="one leaf lets go"),
    ]
    write_script(os.path.dirname(folder), "page2.xml", layers)
    return face


def tall_grass(frames, seed):
    out = []
    for f in range(frames):
        im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        grass_blades(im, seed, 150, 330, H + 4, [(60, 120, 40, 255), (80, 140, 45, 255), (50, 100, 35, 255)],
                     sway=math.sin(2 * math.pi * f / frames))
        out.append(im)
    return out


def page3(art, folder):
    """The acorn is lost in the tall grass as the sun goes down."""
    save_png(gradient((250, 150, 80), (255, 215, 150)), os.path.join(folder, "sunset.png"), None)
    slope = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    hill(slope, (150, 120, 60, 255), 300, 120, -1.2, 0.8)
    hill(slope, (110, 130, 50, 255), 410, 50, 1.0, 1.7)
    for x, h in ((470, 190), (540, 150), (600, 200)):
        paste(slope, scaled(art.pine, height=h), x, 330)
    save_png(slope, os.path.join(folder, "slope.png"), 96)
    save_png(sprite_box(art.sun, 0, 0, 0.26, 0.3), os.path.join(folder, "sun.png"), 48)
    save_png(Image.new("RGBA", (W, H), (30, 30, 90, 255)), os.path.join(folder, "dusk.png"), 4)
    looking = ImageOps.mirror(worried(art.hazel))
    save_png(looking, os.path.join(folder, "hazel-looking.png"), 64)
    mirrored_head = (1 - HAZEL_HEAD[0] - HAZEL_HEAD[2] * art.hazel.height / art.hazel.width,
                     HAZEL_HEAD[1], HAZEL_HEAD[2])
    face = face_square(mirrored_head, looking, 0.5, 0.62, 0.9)
    layers = [
        layer("image", el("source", file="sunset.png"), rect(0, 0, 1, 1), comment="the evening sky"),
        layer("image", el("source", file="sun.png"), rect(0.08, 0.05, 0.34, 0.35),
              linear("y1", 0.05, 14, 0.05, 0.55), linear("y2", 0.05, 14, 0.35, 0.85),
              comment="the sun goes down behind the hill"),
        layer("image", el("source", file="slope.png"), rect(0, 0, 1, 1), comment="the steep hill"),
        layer("image", el("source", file="dusk.png"), rect(0, 0, 1, 1), el("effect", type="map", alpha=0.0),
              linear("alpha", 3, 14, 0, 0.45), comment="the evening darkens"),
        stamp(el("source", file="hazel-looking.png"), 0.5, 0.5, 1, 0.62, 0.9, comment="Hazel, searching"),
        layer("face", colorize=HAZEL_KEY, comment="the actor's face"),
        layer("image", numbered(folder, "grass", tall_grass(6, 3), 300), rect(0, 0, 1, 1),
              el("anim", type="discrete", target="index", delay=0.3, value="(0 1 2 3 4 5 4 3 2 1)"),
              comment="the tall grass sways in the wind"),
    ]
    write_script(os.path.dirname(folder), "page3.xml", layers)
    return face


def night_sky(seed, dots=70, clear=None):
    """A starry sky; no star falls inside the circle clear=(x, y, radius), where the moon shines."""
    bg = gradient((10, 15, 50), (40, 50, 110))
    d = ImageDraw.Draw(bg)
    rnd = random.Random(seed)
    for _ in range(dots):
        x, y, r = rnd.uniform(0, W), rnd.uniform(0, H * 0.6), rnd.choice((1, 1, 1.5, 2))
        if clear and math.hypot(x - clear[0], y - clear[1]) < clear[2]:
            continue
        d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 255, 220, 255))
    return bg


def twinkle(art, size):
    frames = []
    for k in (1.0, 0.8, 0.6, 0.8):
        star = scaled(art.star, height=max(4, round(size * k)))
        im = Image.new("RGBA", (size * 2, size * 2), (0, 0, 0, 0))
        g = glow(size, (255, 250, 200), round(120 * k))
        im.alpha_composite(g, (0, 0))
        im.alpha_composite(star, (size - star.width // 2, size - star.height // 2))
        frames.append(im)
    return frames


def page4(art, folder):
    """Night falls; Ollie's big eyes will help. The sky slowly pulls back as the moon rises."""
    bg = night_sky(4)
    save_png(bg, os.path.join(folder, "night.png"), None)
    save_png(sprite_box(art.moon, 0, 0, 0.2, 0.26), os.path.join(folder, "moon.png"), 64)
    land = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    hill(land, (25, 45, 40, 255), 330, 70, 0.2, 1.1)
    hill(land, (20, 35, 30, 255), 420, 40, 2.5, 1.9)
    paste(land, darken(scaled(art.tree, height=440), 0.45), 500, 470)
    for x, h in ((60, 160), (130, 120)):
        paste(land, darken(scaled(art.pine, height=h), 0.4), x, 360)
    save_png(land, os.path.join(folder, "hills.png"), 96)
    owl_frames = [darken(scaled(f, height=300), 0.8) for f in art.ollie]
    for i, im in enumerate(owl_frames, start=1):
        save_png(im, os.path.join(folder, f"owl{i:04d}.png"), 64)
    hazel_night = darken(art.hazel, 0.75)
    save_png(hazel_night, os.path.join(folder, "hazel-night.png"), 64)
    eyes = glow(40, (255, 240, 120), 230)
    save_png(sprite_box(eyes, 0, 0, 0.12, 0.16), os.path.join(folder, "eye-glow.png"), 32)
    face = face_square(OLLIE_HEAD, owl_frames[0], 0.34, 0.62, 0.47)
    star_layers = []
    for i, (x, y, size, delay) in enumerate(((0.07, 0.09, 16, 240), (0.2, 0.3, 12, 310), (0.25, 0.07, 14, 270),
                                             (0.13, 0.19, 10, 350))):
        src = numbered(folder, f"star{i + 1}-", twinkle(art, size), delay)
        star_layers.append(stamp(src, size * 2 / H, 0.5, 0.5, x, y, comment="a twinkling star"))
    layers = [
        layer("image", el("source", file="night.png"), rect(0, 0, 1, 1), comment="the night sky"),
        # A process layer draws the layers above it as one picture that it places and scales: the
        # still sky slowly pulls back behind the hills. Everything animated, and the face, stays
        # outside it, where the page animates and places them.
        layer("process", rect(0, 0, 1, 1),
              linear("x1", 0.05, 10, -0.12, 0), linear("x2", 0.05, 10, 1.12, 1),
              linear("y1", 0.05, 10, -0.2, 0), linear("y2", 0.05, 10, 1.04, 1),
              comment="the sky, drawn inside this layer"),
        layer("image", el("source", file="moon.png"), rect(0.3, 0.3, 0.5, 0.56),
              linear("y1", 0.05, 12, 0.3, 0.04), linear("y2", 0.05, 12, 0.56, 0.3),
              comment="the moon rises"),
        layer("image", el("source", file="hills.png"), rect(0, 0, 1, 1), comment="the dark hills and the tree"),
        layer("stamp", el("source", base="owl", start=1, end=2, ext="png", delay=100),
              el("anim", type="discrete", target="index", delay=0.25,
                 value="0 0 0 1 (0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 1)"),
              el("size", height=0.34), el("pin", sx=0.5, sy=1.0, dx=0.62, dy=0.47),
              comment="Ollie opens his big round eyes"),
        layer("face", colorize=OLLIE_KEY, comment="the actor's face"),
        # over the actor's face, which covers Ollie's own eyes
        layer("image", el("source", file="eye-glow.png"), rect(0.56, 0.12, 0.68, 0.28),
              el("effect", type="map", alpha=0.0), linear("alpha", 2, 4, 0, 0.8),
              comment="his eyes light up the dark"),
        stamp(el("source", file="hazel-night.png"), 0.3, 0.5, 1, 0.2, 0.98, comment="Hazel waits below"),
    ] + star_layers
    write_script(os.path.dirname(folder), "page4.xml", layers)
    return face


def page5(art, folder):
    """The acorn shines by the river; Hazel and Ollie celebrate."""
    bg = night_sky(5, 50, clear=(510, 100, 100))
    d = ImageDraw.Draw(bg)
    moon = scaled(art.moon, height=110)
    bg.alpha_composite(glow(90, (220, 230, 255), 90), (420, 10))
    bg.alpha_composite(moon, (455, 45))
    hill(bg, (30, 55, 45, 255), 330, 40, 1.0, 1.0)
    d.rectangle([0, 350, W, 410], fill=(30, 60, 120, 255))
    bg.alpha_composite(moon_path(510, 352, 56))
    hill(bg, (35, 70, 40, 255), 455, 30, 0.0, 2.5)
    for x in (40, 110, 560, 610):
        paste(bg, darken(scaled(art.flower, height=40), 0.6), x, 475)
    save_png(bg, os.path.join(folder, "river.png"), None)
    frames = []
    for k in (0.7, 0.85, 1.0, 0.85):
        im = Image.new("RGBA", (180, 180), (0, 0, 0, 0))
        im.alpha_composite(glow(90, (255, 230, 120), round(230 * k)), (0, 0))
        nut = scaled(art.acorn, height=60)
        im.alpha_composite(nut, (90 - nut.width // 2, 60))
        frames.append(im)
    glow_src = numbered(folder, "shine", frames, 180)
    tuft = Image.new("RGBA", (150, 60), (0, 0, 0, 0))
    grass_blades(tuft, 11, 40, 0, 62, [(40, 85, 45, 255), (50, 100, 50, 255), (35, 75, 40, 255)])
    save_png(tuft, os.path.join(folder, "tuft.png"), 16)
    hat = sprite_box(art.hat, 0, 0, 0.2, 0.4)
    save_png(hat, os.path.join(folder, "party-hat.png"), 48)
    owl = darken(scaled(art.ollie[0], height=300), 0.85)
    save_png(owl, os.path.join(folder, "ollie-night.png"), 64)
    face = face_square(HAZEL_HEAD, art.hazel, 0.5, 0.32, 0.97)
    layers = [
        layer("image", el("source", file="river.png"), rect(0, 0, 1, 1), comment="the river under the moon"),
        stamp(glow_src, 0.375, 0.5, 0.5, 0.77, 0.84, comment="the acorn shines in the grass by the river"),
        stamp(el("source", file="tuft.png"), 0.125, 0.5, 1, 0.77, 0.97, comment="the grass around it"),
        stamp(el("source", file="../hazel.png"), 0.5, 0.5, 1, 0.32, 0.97, comment="Hazel"),
        stamp(el("source", file="ollie-night.png"), 0.42, 0.5, 1, 0.5, 0.97, comment="Ollie, in Hazel's hug"),
        layer("face", colorize=HAZEL_KEY, comment="the actor's face"),
        # The face mask is clear above about 0.2 of the face's height, so the brim sits there, on
        # the forehead as drawn, not on the top of the face's box.
        layer("image", el("source", file="party-hat.png"),
              el("target", type="face", faceid="Hazel", x1=0.15, y1=-0.8, x2=0.85, y2=0.25),
              comment="a party hat that follows the actor's face"),
    ]
    for i, (x, y, start) in enumerate(((0.1, 0.1, 1), (0.3, 0.05, 2), (0.5, 0.15, 3), (0.58, 0.4, 4))):
        layers.append(stamp(el("source", file="../star.png"), 0.07, 0.5, 0.5, x, y,
                            el("effect", type="map", alpha=0.0), linear("alpha", start, start + 1, 0, 1),
                            comment="the stars come out to watch"))
    write_script(os.path.dirname(folder), "page5.xml", layers)
    return face


# ---------------------------------------------------------------------------------------------
# Sounds and movies

def run(*cmd):
    if cmd[0] == "sox":
        # sox dithers with fresh random numbers on every run unless told to repeat them
        cmd = ("sox", "-R") + cmd[1:]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()


# Every sound the story plays (readings, words, music, chimes) is brought to one loudness, so
# nothing is much quieter or louder than what comes before it in the movie.
LOUDNESS_DB = -20.0


def sox_stats(wav):
    out = subprocess.run(["sox", wav, "-n", "stats"], capture_output=True, text=True, check=True).stderr
    values = {}
    for line in out.splitlines():
        m = re.match(r"^(RMS lev dB|Pk lev dB)\s+(-?[\d.]+|-inf)", line)
        if m:
            values[m.group(1)] = float(m.group(2))
    return values


def normalised(wav, tmp):
    """A copy of wav at LOUDNESS_DB RMS; a limiter keeps the peaks from clipping."""
    rms = sox_stats(wav).get("RMS lev dB", float("-inf"))
    if rms == float("-inf"):
        return wav
    out = os.path.join(tmp, "norm-" + os.path.basename(wav))
    run("sox", wav, out, "gain", "-l", f"{LOUDNESS_DB - rms:.2f}")
    return out


def to_mp3(wav, mp3, bitrate="32k"):
    os.makedirs(os.path.dirname(mp3), exist_ok=True)
    run("ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", wav, "-ac", "1", "-ar", "22050",
        "-c:a", "libmp3lame", "-b:a", bitrate, "-map_metadata", "-1", "-fflags", "+bitexact",
        "-flags:a", "+bitexact", mp3)


def words_of(text):
    """The words as the story text view names their sounds: punctuation trimmed, lower case."""
    out = []
    for piece in text.split():
        w = re.sub(r"^[^\w]+|[^\w]+$", "", piece).lower()
        if w:
            out.append(w)
    return out


def speak(text, wav):
    run("espeak-ng", *VOICE, "-w", wav, text)


def make_words(res, tmp):
    words = sorted({w for _, text in PAGES for w in words_of(text)})
    for w in words:
        wav = os.path.join(tmp, "word.wav")
        speak(w, wav)
        # espeak leaves a long silence after a lone word; trim both ends
        run("sox", wav, os.path.join(tmp, "word-trim.wav"), "silence", "1", "0.02", "0.5%",
            "reverse", "silence", "1", "0.02", "0.5%", "reverse")
        to_mp3(normalised(os.path.join(tmp, "word-trim.wav"), tmp), os.path.join(res, "Words", w + ".mp3"))
    return words


def make_samples(res, tmp):
    """Each page read aloud, with the time at which each word begins."""
    timings = []
    for n, (_, text) in enumerate(PAGES, start=1):
        wav = os.path.join(tmp, f"page{n}.wav")
        speak(text, wav)
        total = wav_seconds(wav)
        # espeak gives no word times; spread the sentence over the words by their own lengths
        lengths = []
        for w in words_of(text):
            speak(w, os.path.join(tmp, "w.wav"))
            lengths.append(wav_seconds(os.path.join(tmp, "w.wav")))
        scale = total / sum(lengths)
        t, stamps = 0.0, []
        for length in lengths:
            stamps.append(f"{t:.2f}")
            t += length * scale
        timings.append(" ".join(stamps))
        to_mp3(normalised(wav, tmp), os.path.join(res, "Samples", f"page{n}.mp3"))
    return timings


# A gentle tune in C major, one beat is 0.4 s: (note, beats)
MELODY = [("E4", 1), ("G4", 1), ("A4", 2), ("G4", 1), ("E4", 1), ("C4", 2),
          ("D4", 1), ("E4", 1), ("G4", 1), ("E4", 1), ("D4", 4),
          ("E4", 1), ("G4", 1), ("A4", 2), ("C5", 1), ("A4", 1), ("G4", 2),
          ("E4", 1), ("D4", 1), ("E4", 1), ("D4", 1), ("C4", 4)]
BASS = [("C3", 4), ("A2", 4), ("F2", 4), ("G2", 4), ("C3", 4), ("A2", 4), ("G2", 4), ("C3", 4)]
BEAT = 0.4


def tone_track(notes, voice, tmp, name, gain):
    parts = []
    for i, (note, beats) in enumerate(notes):
        part = os.path.join(tmp, f"{name}{i:03d}.wav")
        length = beats * BEAT
        run("sox", "-n", "-r", "22050", "-c", "1", part, "synth", f"{length}", voice, note,
            "fade", "0.01", f"{length}", f"{min(0.3, length / 2)}", "gain", f"{gain}")
        parts.append(part)
    out = os.path.join(tmp, name + ".wav")
    run("sox", *parts, out)
    return out


def make_music(res, tmp):
    melody = tone_track(MELODY * 2, "pluck", tmp, "melody", -6)
    bass = tone_track(BASS * 2, "sine", tmp, "bass", -14)
    mixed = os.path.join(tmp, "music-reverb.wav")
    run("sox", "-m", melody, bass, mixed, "reverb", "30")
    # The fade is a step of its own: after reverb sox no longer knows the length, and a fade
    # to the end then cut the tune in half.
    tune = os.path.join(tmp, "music.wav")
    length = float(subprocess.run(["soxi", "-D", mixed], capture_output=True, text=True, check=True).stdout)
    run("sox", mixed, "-b", "16", tune, "fade", "0", f"{length:.3f}", "1")
    to_mp3(normalised(tune, tmp), os.path.join(res, "music.mp3"), "40k")


def chime(tmp, name, notes, step=0.25, tail=1.5):
    parts = []
    for i, note in enumerate(notes):
        part = os.path.join(tmp, f"{name}{i}.wav")
        run("sox", "-n", "-r", "22050", "-c", "1", part, "synth", f"{step * i + tail}", "pluck", note,
            "fade", "0", f"{step * i + tail}", f"{tail}", "pad", f"{step * i}", "0", "gain", "-8")
        parts.append(part)
    out = os.path.join(tmp, name + ".wav")
    run("sox", "-m", *parts, out) if len(parts) > 1 else shutil.copy(parts[0], out)
    # mixing divides each note by their count: bring the chime back to the story's loudness
    return normalised(out, tmp)


def encode_movie(frames, fps, audio, path, tmp):
    folder = tempfile.mkdtemp(dir=tmp)
    for i, im in enumerate(frames):
        im.convert("RGB").save(os.path.join(folder, f"f{i:04d}.png"))
    # Processor-specific code paths of the encoders and the scaler change the bytes they write:
    # the plain C paths, on one thread, make the same movie on every machine.
    cmd = ["ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-cpuflags", "0", "-filter_threads", "1",
           "-framerate", str(fps), "-i", os.path.join(folder, "f%04d.png")]
    if audio:
        cmd += ["-i", audio]
    cmd += ["-c:v", "libx264", "-preset", "slow", "-crf", "30", "-pix_fmt", "yuv420p", "-x264-params", "asm=0",
            "-threads", "1", "-map_metadata", "-1", "-fflags", "+bitexact"]
    if audio:
        cmd += ["-c:a", "aac", "-b:a", "40k", "-ac", "1", "-ar", "22050", "-af", "apad", "-shortest"]
    cmd += ["-movflags", "+faststart", path]
    run(*cmd)
    frames[len(frames) // 2].convert("RGB").save(os.path.splitext(path)[0] + ".jpg", quality=80)


def title_text(im, text, size, y, fill=(255, 250, 235), alpha=1.0, font=FONT_SERIF, cx=None):
    """Shadowed text centred on cx (default: the picture's middle) with its top at y."""
    layer_ = Image.new("RGBA", im.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer_)
    f = ImageFont.truetype(font, size)
    w = d.textlength(text, font=f)
    x = (im.width if cx is None else 2 * cx) / 2 - w / 2
    d.text((x + 3, y + 3), text, font=f, fill=(40, 30, 20, round(160 * alpha)))
    d.text((x, y), text, font=f, fill=fill + (round(255 * alpha),))
    im.alpha_composite(layer_)


def cover(art):
    im = day_wood(art)
    paste(im, scaled(art.ollie[0], height=150), 470, 255)
    paste(im, scaled(art.hazel, height=230), 200, 470)
    paste(im, scaled(art.acorn, height=60), 250, 400)
    return im


def make_opening(art, res, tmp):
    base = cover(art)
    frames = []
    for i in range(72):
        z = 1.12 - 0.12 * i / 71
        cw, ch = W / z, H / z
        frame = base.crop((round((W - cw) / 2), round((H - ch) / 2), round((W + cw) / 2),
                           round((H + ch) / 2))).resize((W, H), Image.LANCZOS)
        a = min(1.0, max(0.0, (i - 12) / 18))
        title_text(frame, "The Moonlit", 50, 24, alpha=a, cx=185)
        title_text(frame, "Acorn", 50, 82, alpha=a, cx=185)
        title_text(frame, "with Hazel and Ollie", 24, 148, alpha=min(1.0, max(0.0, (i - 30) / 18)), font=FONT_BOLD,
                   cx=185)
        frames.append(frame)
    audio = chime(tmp, "open", ["C4", "E4", "G4", "C5"], 0.35, 2.5)
    encode_movie(frames, 12, audio, os.path.join(res, "opening.mp4"), tmp)


def make_cutscene(art, res, tmp):
    """The acorn rolls away down the hill, into the tall grass."""
    sky = gradient((200, 210, 235), (250, 200, 150))
    slope = [(0, 120), (W, 430)]
    d = ImageDraw.Draw(sky)
    d.polygon([(0, 120), (W, 430), (W, H), (0, H)], fill=(125, 150, 60, 255))
    grass = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    grass_blades(grass, 9, 90, 360, H + 4, [(60, 120, 40, 255), (80, 140, 45, 255)])
    nut = scaled(art.acorn, height=54)
    frames = []
    n, settle = 72, 18
    for i in range(n):
        frame = sky.copy()
        p = min(1.0, i / (n - settle))
        x = 30 + p * (W - 170)
        ground = slope[0][1] + (slope[1][1] - slope[0][1]) * (x / W) - 22
        bounce = 22 * (1 - p) ** 1.5 * abs(math.sin(p * 6 * math.pi))
        # at the foot of the hill it sinks slowly into the tall grass, which is drawn over it
        sink = 60 * min(1.0, max(0, i - (n - settle)) / (settle - 4))
        rot = nut.rotate(-p * 1000, expand=True, resample=Image.BICUBIC)
        frame.alpha_composite(rot, (round(x - rot.width / 2), round(ground - bounce + sink - rot.height / 2)))
        frame.alpha_composite(grass)
        title_text(frame, "Down the hill...", 36, 30, font=FONT_BOLD)
        frames.append(frame)
    bumps = []
    for i, note in enumerate(["G4", "E4", "C4", "A3", "F3", "D3", "C3"]):
        part = os.path.join(tmp, f"bump{i}.wav")
        run("sox", "-n", "-r", "22050", "-c", "1", part, "synth", "0.55", "pluck", note, "fade", "0", "0.55",
            "0.4", "gain", "-6")
        bumps.append(part)
    audio = os.path.join(tmp, "roll.wav")
    run("sox", *bumps, audio)
    audio = normalised(audio, tmp)
    encode_movie(frames, 12, audio, os.path.join(res, "downhill.mp4"), tmp)


def make_closing(art, res, tmp):
    base = night_sky(8)
    base.alpha_composite(glow(100, (220, 230, 255), 90), (420, 0))
    base.alpha_composite(scaled(art.moon, height=120), (460, 40))
    hill(base, (30, 60, 45, 255), 420, 40, 0.5, 1.2)
    paste(base, darken(scaled(art.hazel, height=200), 0.85), 220, 470)
    paste(base, darken(scaled(art.ollie[0], height=170), 0.9), 420, 470)
    balloons = scaled(art.balloons, height=200)
    frames = []
    for i in range(72):
        frame = base.copy()
        frame.alpha_composite(balloons, (60, round(H - i * 8)))
        title_text(frame, "The End", 64, 150, alpha=min(1.0, i / 20))
        frames.append(frame)
    audio = chime(tmp, "close", ["C5", "G4", "E4", "C4"], 0.35, 2.5)
    encode_movie(frames, 12, audio, os.path.join(res, "closing.mp4"), tmp)


# ---------------------------------------------------------------------------------------------
# The story

def portrait(sprite, head, background):
    """The character's picture for the story and castings lists: head and shoulders."""
    side = head[2] * sprite.height
    cx, top = head[0] * sprite.width + side / 2, head[1] * sprite.height
    box = (max(0, round(cx - side * 1.2)), max(0, round(top - side * 0.3)),
           min(sprite.width, round(cx + side * 1.2)), min(sprite.height, round(top + side * 2.1)))
    im = Image.new("RGBA", (box[2] - box[0], box[3] - box[1]), background + (255,))
    im.alpha_composite(sprite.crop(box))
    return im.resize((200, round(200 * im.height / im.width)), Image.LANCZOS)


def story_xml(faces, timings):
    from xml.sax.saxutils import escape, quoteattr
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<story version="1.0">',
             f"  <name>{escape(TITLE)}</name>",
             "  <author>The Tandrel developers</author>",
             "  <illustrator>Open Clip Art Library artists</illustrator>",
             "  <reader>eSpeak NG</reader>",
             "  <readingLevel>Ages 4 to 7</readingLevel>",
             f"  <synopsis>{escape(SYNOPSIS)}</synopsis>",
             "  <characters>",
             '    <character name="Hazel" image="hazel-portrait.png" creditsImage="hazel-credits.png"/>',
             '    <character name="Ollie" image="ollie-portrait.png" creditsImage="ollie-credits.png"/>',
             "  </characters>"]
    for n, ((who, text), (x, y, s), timing) in enumerate(zip(PAGES, faces, timings), start=1):
        lines += [f'  <scene name="Page {n}" script="page{n}.xml">',
                  f"    <content>{escape(text)}</content>",
                  f'    <character name="{who}" s="{fmt(s)}" x="{fmt(x)}" y="{fmt(y)}"/>']
        if n == 5:
            lines.append('    <character name="Ollie"/>')
        lines += [f'    <sample file="page{n}.mp3" timing={quoteattr(timing)}/>', "  </scene>"]
        if n == 2:
            lines.append('  <cutscene name="Down the Hill" file="downhill.mp4"/>')
    lines += ['  <publish storyIntro="opening.mp4" storyClosing="closing.mp4" backgroundMusic="music.mp3"/>',
              "</story>", ""]
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "Stories"),
                        help="folder of stories to write into (default: resources/Stories)")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    res = os.path.join(out, STORY)
    for old in (res + ".xml", res + ".png"):
        if os.path.exists(old):
            os.remove(old)
    shutil.rmtree(res, ignore_errors=True)
    os.makedirs(res)

    art = Art()
    save_png(art.hazel, os.path.join(res, "hazel.png"), 64)
    save_png(scaled(art.acorn, height=90), os.path.join(res, "acorn.png"), 48)
    save_png(scaled(art.leaf, width=60), os.path.join(res, "leaf.png"), 48)
    save_png(scaled(art.star, height=60), os.path.join(res, "star.png"), 24)
    for name, sprite, head, bg in (("hazel", art.hazel, HAZEL_HEAD, (250, 235, 200)),
                                   ("ollie", art.ollie[0], OLLIE_HEAD, (215, 230, 245))):
        pic = portrait(sprite, head, bg)
        save_png(pic, os.path.join(res, f"{name}-portrait.png"), 96)
        save_png(scaled(pic, width=120), os.path.join(res, f"{name}-credits.png"), 64)

    faces = []
    for n, build in enumerate((page1, page2, page3, page4, page5), start=1):
        folder = os.path.join(res, f"page{n}_files")
        os.makedirs(folder)
        faces.append(build(art, folder))

    with tempfile.TemporaryDirectory() as tmp:
        make_words(res, tmp)
        timings = make_samples(res, tmp)
        make_music(res, tmp)
        make_opening(art, res, tmp)
        make_cutscene(art, res, tmp)
        make_closing(art, res, tmp)

    save_png(cover(art).resize((320, 240), Image.LANCZOS), res + ".png", None)
    with open(res + ".xml", "w") as f:
        f.write(story_xml(faces, timings))
    credits.write(os.path.join(res, "CREDITS.txt"))
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
    print(f"make_story: wrote {TITLE!r} to {out} ({total / 1e6:.1f} MB)")


if __name__ == "__main__":
    sys.exit(main())
