#!/usr/bin/python3
"""Builds the program's own trailer and the thumbnails of its fixed movie pages.

Writes into resources/Trailers: "tandrel.mp4" (640 by 480, 15 frames a second, four seconds,
H.264 and AAC: the program's name arrives letter by letter under a film strip while a chime
climbs), its thumbnail "tandrelTrailer.jpg", and the thumbnails "dedication.jpg" and
"closing.jpg" of the dedication and closing pages. Pictures come from the Open Clip Art Library
(openclipart-png), sound from sox, the movie from ffmpeg with one thread and fixed flags, so
running this again gives the same bytes. See README.md beside this file.
"""

import argparse
import math
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "story"))
from make_story import glow, gradient, run  # noqa: E402  (the bundled story's drawing helpers)

CLIPART = "/usr/share/openclipart/png"
FONT_TITLE = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
FONT_TEXT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
W, H = 640, 480
FPS = 15
FRAMES = 60  # four seconds
THUMB = (320, 240)
TITLE = "Tandrel"
TAGLINE = "Your story. Your movie."

# Each letter lands this many frames after the one before it, from LETTER_START on.
LETTER_START = 12
LETTER_STEP = 4
LETTER_FALL = 8
# Rising notes, one as each letter lands, then a closing chord.
NOTES = ["C4", "E4", "G4", "C5", "E5", "G5", "C6"]

CREDITS = {}


def clip(rel, what):
    CREDITS.setdefault(rel, set()).add(what)
    im = Image.open(os.path.join(CLIPART, rel)).convert("RGBA")
    box = im.getbbox()
    return im.crop(box) if box else im


def scaled(im, height):
    return im.resize((max(1, round(im.width * height / im.height)), height), Image.LANCZOS)


def film_strip(width, height, offset):
    """A dark strip of film with sprocket holes, moved left by `offset` pixels."""
    im = Image.new("RGBA", (width, height), (22, 18, 30, 235))
    d = ImageDraw.Draw(im)
    pitch, hole = 28, 14
    for x in range(-pitch - (offset % pitch), width + pitch, pitch):
        for y in (5, height - 5 - 9):
            d.rounded_rectangle([x, y, x + hole, y + 9], 3, fill=(238, 230, 210, 255))
    d.line([(0, 0), (width, 0)], fill=(90, 80, 110, 255), width=2)
    d.line([(0, height - 1), (width, height - 1)], fill=(90, 80, 110, 255), width=2)
    return im


def ease_out_bounce(t):
    if t < 1 / 2.75:
        return 7.5625 * t * t
    if t < 2 / 2.75:
        t -= 1.5 / 2.75
        return 7.5625 * t * t + 0.75
    if t < 2.5 / 2.75:
        t -= 2.25 / 2.75
        return 7.5625 * t * t + 0.9375
    t -= 2.625 / 2.75
    return 7.5625 * t * t + 0.984375


def text_layer(text, font, fill, shadow=(20, 10, 30), alpha=1.0):
    f = ImageFont.truetype(font[0], font[1])
    box = f.getbbox(text)
    im = Image.new("RGBA", (box[2] + 8, box[3] + 8), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.text((4, 4), text, font=f, fill=shadow + (round(170 * alpha),))
    d.text((0, 0), text, font=f, fill=fill + (round(255 * alpha),))
    return im


class Art:
    def __init__(self):
        # turned to film the title
        camera = clip("electronics/telecamera_architetto_fr_01.png", "the movie camera")
        self.camera = scaled(camera.transpose(Image.FLIP_LEFT_RIGHT), 116)
        star = clip("shapes/star_double_tom_webb_.png", "the twinkling stars")
        self.stars = [scaled(star, h) for h in (14, 20, 28)]
        self.heart = scaled(clip("shapes/heart_jon_phillips_01.png", "the dedication heart"), 70)
        rnd = random.Random(7)
        self.sky = [(rnd.uniform(0, W), rnd.uniform(40, 300), rnd.randrange(3), rnd.uniform(0, 2 * math.pi))
                    for _ in range(18)]


def backdrop(art, frame):
    im = gradient((18, 24, 66), (92, 40, 110))
    im.alpha_composite(glow(230, (255, 214, 150), 120), (W // 2 - 230, 120))
    for x, y, size, phase in art.sky:
        a = 0.35 + 0.65 * (0.5 + 0.5 * math.sin(phase + frame * 0.45))
        star = art.stars[size].copy()
        star.putalpha(star.getchannel("A").point(lambda v: round(v * a)))
        im.alpha_composite(star, (round(x), round(y)))
    im.alpha_composite(film_strip(W, 34, frame * 3), (0, 0))
    im.alpha_composite(film_strip(W, 34, -frame * 3 + 11), (0, H - 34))
    return im


def title_frame(art, frame):
    im = backdrop(art, frame)
    # the camera rolls in from the left and settles
    t = min(1.0, frame / 14)
    cx = round(-art.camera.width + (30 + art.camera.width) * (1 - (1 - t) ** 3))
    top = H - 34 - art.camera.height - 12
    # a beam from the camera's lens once it is in place, behind the camera
    if frame >= 14:
        beam = Image.new("RGBA", (W, H), (0, 0, 0, 0))
        d = ImageDraw.Draw(beam)
        a = min(1.0, (frame - 14) / 8)
        lens = (cx + art.camera.width - 12, top + round(art.camera.height * 0.72))
        d.polygon([lens, (W - 30, 110), (W - 30, 330)], fill=(255, 240, 200, round(46 * a)))
        im.alpha_composite(beam.filter(ImageFilter.GaussianBlur(6)))
    im.alpha_composite(art.camera, (cx, top))
    # the letters drop in one by one with a bounce
    letters = [text_layer(c, (FONT_TITLE, 104), (255, 204, 92)) for c in TITLE]
    font = ImageFont.truetype(FONT_TITLE, 104)
    widths = [font.getlength(c) for c in TITLE]
    x = (W - sum(widths)) / 2
    baseline = 150
    for i, (letter, width) in enumerate(zip(letters, widths)):
        start = LETTER_START + i * LETTER_STEP
        if frame >= start:
            t = min(1.0, (frame - start) / LETTER_FALL)
            y = round(-130 + (baseline + 130) * ease_out_bounce(t))
            im.alpha_composite(letter, (round(x), y))
        x += width
    # the tagline fades in under the name
    tag_start = LETTER_START + len(TITLE) * LETTER_STEP + 2
    if frame >= tag_start:
        a = min(1.0, (frame - tag_start) / 6)
        tag = text_layer(TAGLINE, (FONT_TEXT, 30), (245, 236, 255), alpha=a)
        im.alpha_composite(tag, ((W - tag.width) // 2, 268))
    return im


def dedication_card(art):
    im = gradient((252, 244, 226), (240, 214, 196))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([40, 40, W - 40, H - 40], 24, outline=(190, 120, 110, 255), width=6)
    heart = scaled(art.heart, 120)
    im.alpha_composite(heart, ((W - heart.width) // 2, 90))
    text = text_layer("Dedication", (FONT_TITLE, 64), (150, 60, 70), shadow=(230, 200, 180))
    im.alpha_composite(text, ((W - text.width) // 2, 250))
    for i, width in enumerate((360, 300)):
        y = 350 + i * 34
        d.rounded_rectangle([(W - width) // 2, y, (W + width) // 2, y + 10], 5, fill=(200, 160, 150, 255))
    return im


def closing_card(art):
    im = backdrop(art, 9)
    name = text_layer(TITLE, (FONT_TITLE, 72), (255, 204, 92))
    im.alpha_composite(name, ((W - name.width) // 2, 70))
    d = ImageDraw.Draw(im)
    for i, label in enumerate(("Written by", "Illustrated by", "Read by")):
        y = 200 + i * 72
        line = text_layer(label, (FONT_TEXT, 26), (225, 215, 245))
        im.alpha_composite(line, ((W - line.width) // 2, y))
        d.rounded_rectangle([W // 2 - 130, y + 40, W // 2 + 130, y + 50], 5, fill=(160, 140, 200, 255))
    return im


def chime(tmp):
    """One pluck as each letter lands, over a soft chord that swells at the end."""
    seconds = FRAMES / FPS
    parts = []
    for i, note in enumerate(NOTES):
        at = (LETTER_START + i * LETTER_STEP + LETTER_FALL * 0.36) / FPS
        part = os.path.join(tmp, f"note{i}.wav")
        run("sox", "-n", "-r", "32000", "-c", "1", part, "synth", f"{seconds - at:.3f}", "pluck", note,
            "fade", "0", f"{seconds - at:.3f}", "1.2", "pad", f"{at:.3f}", "0", "gain", "-9")
        parts.append(part)
    pad = os.path.join(tmp, "pad.wav")
    run("sox", "-n", "-r", "32000", "-c", "1", pad, "synth", f"{seconds:.3f}", "sine", "C3", "sine", "G3",
        "sine", "E4", "remix", "-", "fade", "q", "1.5", f"{seconds:.3f}", "0.8", "gain", "-22")
    mixed = os.path.join(tmp, "trailer.wav")
    run("sox", "-m", *parts, pad, mixed, "trim", "0", f"{seconds:.3f}", "norm", "-4")
    return mixed


def encode(frames, audio, path, tmp):
    folder = tempfile.mkdtemp(dir=tmp)
    for i, im in enumerate(frames):
        im.convert("RGB").save(os.path.join(folder, f"f{i:04d}.png"))
    run("ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate", str(FPS),
        "-i", os.path.join(folder, "f%04d.png"), "-i", audio,
        "-c:v", "libx264", "-preset", "slow", "-crf", "26", "-pix_fmt", "yuv420p", "-threads", "1",
        "-c:a", "aac", "-b:a", "48k", "-ac", "1", "-ar", "32000", "-af", "apad", "-shortest",
        "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
        "-movflags", "+faststart", path)


def thumbnail(im, path):
    im.convert("RGB").resize(THUMB, Image.LANCZOS).save(path, quality=85)


def write_credits(path):
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "openclipart-png"],
                             capture_output=True, text=True).stdout.strip() or "unknown"
    with open(path, "w") as out:
        out.write("Tandrel trailer and page thumbnails: credits\n\n")
        out.write("Made by tools/trailer/make_trailer.py from public-domain artwork of the Open Clip\n")
        out.write(f"Art Library, as packaged by Debian in openclipart-png {version}\n")
        out.write("(files below /usr/share/openclipart/png):\n\n")
        for rel in sorted(CREDITS):
            out.write(f"  {rel}\n      used for: {', '.join(sorted(CREDITS[rel]))}\n")
        out.write("\nSkies, film strips, cards and titles (DejaVu fonts) are drawn by the same tool.\n")
        out.write("Sound: synthesised with sox. Movie: encoded with ffmpeg (H.264 and AAC).\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "Trailers"),
                        help="folder to write into (default: resources/Trailers)")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)

    art = Art()
    frames = [title_frame(art, i) for i in range(FRAMES)]
    with tempfile.TemporaryDirectory() as tmp:
        encode(frames, chime(tmp), os.path.join(out, "tandrel.mp4"), tmp)
    thumbnail(frames[-1], os.path.join(out, "tandrelTrailer.jpg"))
    thumbnail(dedication_card(art), os.path.join(out, "dedication.jpg"))
    thumbnail(closing_card(art), os.path.join(out, "closing.jpg"))
    write_credits(os.path.join(out, "CREDITS.txt"))
    print(f"make_trailer: wrote the trailer and page thumbnails to {out}")


if __name__ == "__main__":
    sys.exit(main())
