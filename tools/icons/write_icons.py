#!/usr/bin/env python3
"""Writes the dark-theme icons of the GUI bundle (widgets/bundle) from the drawings below.

Every icon is a 32 x 32 SVG in one flat style: light grey strokes of width 2 with round ends on a transparent
background, one blue accent, red/green/blue only for the axes. Run it after changing a drawing; the written
files are committed. colorMap.png and loader.gif are written by write_rasters.py.
"""
import os
import sys

LINE = "#d9dee4"    # strokes
ACCENT = "#3daee9"  # one highlighted part per icon
WARM = "#f0a030"    # X-rays and light
AX_X, AX_Y, AX_Z = "#e5534b", "#57ab5a", "#539bf5"

STYLE = f'fill="none" stroke="{LINE}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'


def svg(body, size=32, width=None, height=None):
    width = width or size
    height = height or size
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n<g {STYLE}>\n{body}\n</g>\n</svg>\n')


def letter(kind, x, y, colour):
    """A 5 x 6 stroke letter X, Y or Z with its top-left corner at (x, y)."""
    paths = {
        "x": f"M{x} {y}l5 6M{x + 5} {y}l-5 6",
        "y": f"M{x} {y}l2.5 3l2.5 -3M{x + 2.5} {y + 3}v3",
        "z": f"M{x} {y}h5l-5 6h5",
    }
    return f'<path d="{paths[kind]}" stroke="{colour}" stroke-width="1.5"/>'


def axes2d(horizontal, vertical):
    colours = {"x": AX_X, "y": AX_Y, "z": AX_Z}
    return (f'<path d="M7 25H27" stroke="{colours[horizontal]}"/><path d="M24 22l3 3l-3 3" stroke="{colours[horizontal]}"/>'
            f'<path d="M7 25V5" stroke="{colours[vertical]}"/><path d="M4 8l3 -3l3 3" stroke="{colours[vertical]}"/>'
            + letter(horizontal, 21, 15, colours[horizontal]) + letter(vertical, 11, 3, colours[vertical]))


ICONS = {
    "add": f'<circle cx="16" cy="16" r="12"/><path d="M16 10v12M10 16h12" stroke="{ACCENT}"/>',
    "delete": (f'<path d="M6 9h20M13 9V6h6v3"/><path d="M8.5 9l1.5 17h12l1.5-17"/>'
               f'<path d="M14 13v9M18 13v9" stroke="{ACCENT}"/>'),
    "save": (f'<path d="M6 5h16l4 4v17H6z"/><path d="M11 5v6h9V5"/>'
             f'<rect x="10" y="17" width="12" height="9" stroke="{ACCENT}"/>'),
    "load": (f'<path d="M4 9V25h24V11H15l-3-3H5z"/><path d="M16 22v-9M12 17l4-4l4 4" stroke="{ACCENT}"/>'),
    "lock": (f'<rect x="7" y="14" width="18" height="13" rx="2"/><path d="M11 14v-4a5 5 0 0 1 10 0v4"/>'
             f'<path d="M16 19v3" stroke="{ACCENT}"/>'),
    "unlock": (f'<rect x="7" y="14" width="18" height="13" rx="2"/><path d="M11 14v-4a5 5 0 0 1 9.6 -2"/>'
               f'<path d="M16 19v3" stroke="{ACCENT}"/>'),
    "user": f'<circle cx="16" cy="11" r="5" stroke="{ACCENT}"/><path d="M6 27a10 8 0 0 1 20 0"/>',
    "custom": (f'<path d="M7 25l2-6L21 7l4 4L13 23z"/><path d="M18 10l4 4"/>'
               f'<path d="M7 25l6-2" stroke="{ACCENT}"/>'),
    "eye": (f'<path d="M3 16c4-7 9-9 13-9s9 2 13 9c-4 7-9 9-13 9s-9-2-13-9z"/>'
            f'<circle cx="16" cy="16" r="4" stroke="{ACCENT}"/>'),
    "no_eye": (f'<path d="M3 16c4-7 9-9 13-9s9 2 13 9c-4 7-9 9-13 9s-9-2-13-9z"/>'
               f'<circle cx="16" cy="16" r="4"/><path d="M5 27L27 5" stroke="{ACCENT}"/>'),
    "mesh": (f'<path d="M4 24L10 8L20 5L28 15L22 27z"/><path d="M10 8L14 18L20 5M14 18L28 15M14 18L22 27M14 18L4 24"'
             f' stroke="{ACCENT}" stroke-width="1.5"/>'),
    "sphere": (f'<circle cx="16" cy="16" r="11"/><ellipse cx="16" cy="16" rx="11" ry="4" stroke="{ACCENT}"/>'
               f'<ellipse cx="16" cy="16" rx="4" ry="11" stroke="{ACCENT}" stroke-width="1.5"/>'),
    "cylinder": (f'<ellipse cx="16" cy="8" rx="9" ry="3.5" stroke="{ACCENT}"/><path d="M7 8v16M25 8v16"/>'
                 f'<path d="M7 24a9 3.5 0 0 0 18 0"/>'),
    "cube": (f'<path d="M16 4l11 6v12l-11 6l-11-6V10z"/><path d="M5 10l11 6l11-6M16 16v12" stroke="{ACCENT}"/>'),
    "wedge": (f'<path d="M4 24h16l8-6H12z"/><path d="M4 24L12 8l8 16M12 8l16 10" stroke="{ACCENT}"/>'),
    "edit": (f'<path d="M6 26l1.5-6L21 6.5l4.5 4.5L12 24.5z"/><path d="M18 9.5l4.5 4.5"/>'
             f'<path d="M5 28h22" stroke="{ACCENT}"/>'),
    "center": (f'<rect x="5" y="5" width="22" height="22" rx="1"/>'
               f'<path d="M16 10v12M10 16h12" stroke="{ACCENT}"/><circle cx="16" cy="16" r="2" stroke="{ACCENT}"/>'),
    "hideAllButThis": (f'<path d="M3 16c4-7 9-9 13-9s9 2 13 9c-4 7-9 9-13 9s-9-2-13-9z" stroke-dasharray="2 3"/>'
                       f'<circle cx="16" cy="16" r="4" stroke="{ACCENT}"/>'),
    "settings": (f'<circle cx="16" cy="16" r="4" stroke="{ACCENT}"/>'
                 '<path d="M13.5 4h5l.8 3.5l2.4 1.4l3.4-1.1l2.5 4.3l-2.6 2.4v2.9l2.6 2.4l-2.5 4.3l-3.4-1.1l-2.4 1.4'
                 'l-.8 3.6h-5l-.8-3.6l-2.4-1.4l-3.4 1.1l-2.5-4.3l2.6-2.4v-2.9L4.9 12.1l2.5-4.3l3.4 1.1l2.4-1.4z"/>'),
    "camera": (f'<path d="M4 10h6l2-3h8l2 3h6v15H4z"/><circle cx="16" cy="17" r="5" stroke="{ACCENT}"/>'),
    "lens": (f'<path d="M16 4c4 4 4 20 0 24c-4-4-4-20 0-24z" stroke="{ACCENT}"/>'
             f'<path d="M3 10l13 0l13 6M3 22l13 0l13-6" stroke-width="1.5"/>'),
    "scintillator": (f'<rect x="12" y="4" width="8" height="24" rx="1"/>'
                     f'<path d="M3 16h6M23 10l5-3M23 16h6M23 22l5 3" stroke="{WARM}"/>'
                     f'<circle cx="16" cy="16" r="2" stroke="{ACCENT}"/>'),
    "sensor": (f'<rect x="8" y="8" width="16" height="16" rx="1"/><rect x="12" y="12" width="8" height="8" stroke="{ACCENT}"/>'
               '<path d="M12 4v4M16 4v4M20 4v4M12 24v4M16 24v4M20 24v4M4 12h4M4 16h4M4 20h4M24 12h4M24 16h4M24 20h4"'
               ' stroke-width="1.5"/>'),
    "samples": (f'<path d="M11 4h10M13 4v9l-7 12a2 2 0 0 0 2 3h16a2 2 0 0 0 2-3l-7-12V4"/>'
                f'<path d="M8.5 21h15" stroke="{ACCENT}"/><circle cx="14" cy="24.5" r="1" stroke="{ACCENT}"/>'
                f'<circle cx="19" cy="24.5" r="1" stroke="{ACCENT}"/>'),
    "reconstruction": (f'<path d="M6 10l10-5l10 5v12l-10 5l-10-5z"/>'
                       f'<path d="M6 14l10 5l10-5M6 18l10 5l10-5" stroke="{ACCENT}" stroke-width="1.5"/>'),
    "histogram": (f'<path d="M4 27h24"/><path d="M7 27v-6M11 27v-12M15 27v-18M19 27v-14M23 27v-7" stroke="{ACCENT}"'
                  ' stroke-width="3" stroke-linecap="butt"/>'),
    "cumulativeHistogram": (f'<path d="M4 27h24"/><path d="M7 27v-4M11 27v-8M15 27v-13M19 27v-17M23 27v-19"'
                            f' stroke="{ACCENT}" stroke-width="3" stroke-linecap="butt"/>'
                            '<path d="M5 24c6-2 10-10 20-17" stroke-width="1.5"/>'),
    "axis_xyz": (f'<path d="M14 18L27 24" stroke="{AX_X}"/><path d="M14 18L4 25" stroke="{AX_Y}"/>'
                 f'<path d="M14 18V4" stroke="{AX_Z}"/>' + letter("x", 23, 15, AX_X) + letter("y", 3, 16, AX_Y)
                 + letter("z", 17, 3, AX_Z)),
    "axis_yx": axes2d("x", "y"),
    "axis_zx": axes2d("x", "z"),
    "axis_zy": axes2d("y", "z"),
    "acquisition_chain": (f'<circle cx="6" cy="16" r="3" stroke="{WARM}"/><path d="M9 16h4M19 16h5" stroke="{WARM}"'
                          ' stroke-dasharray="2 2"/>'
                          f'<rect x="13" y="12" width="6" height="8" rx="1" stroke="{ACCENT}"/>'
                          '<path d="M26 6v20"/><path d="M29 6v20" stroke-width="1.5"/>'),
    "XRay_source": (f'<rect x="4" y="10" width="14" height="12" rx="6"/><path d="M9 16h5" stroke="{ACCENT}"/>'
                    f'<path d="M20 13l8-5M20 16h8M20 19l8 5" stroke="{WARM}"/>'),
    "PSF": (f'<path d="M3 26h26"/><path d="M3 25c5 0 7-1 9-8s2-11 4-11s2 4 4 11s4 8 9 8" stroke="{ACCENT}"/>'),
    "MonteCarlo": (f'<path d="M3 16h8l5-6l6 9l6-4" stroke="{WARM}"/><path d="M16 10l-2-6M22 19l3 8" stroke="{WARM}"'
                   ' stroke-width="1.5"/>'
                   f'<circle cx="11" cy="16" r="1.5" stroke="{ACCENT}"/><circle cx="16" cy="10" r="1.5" stroke="{ACCENT}"/>'
                   f'<circle cx="22" cy="19" r="1.5" stroke="{ACCENT}"/>'),
}

# The application shell: menus, tabs and the help card.
SHELL_ICONS = {
    "new": (f'<path d="M8 4h11l6 6v18H8z"/><path d="M19 4v6h6"/><path d="M16.5 15v8M12.5 19h8" stroke="{ACCENT}"/>'),
    "open": (f'<path d="M4 8h8l3 3h11v4"/><path d="M4 8v17h20l4-10H9l-5 10" stroke="{ACCENT}"/>'),
    "saveas": (f'<path d="M5 5h14l4 4v6"/><path d="M5 5v20h10"/><path d="M10 5v5h8V5"/>'
               f'<path d="M18 27l1-4l7-7l3 3l-7 7z" stroke="{ACCENT}"/>'),
    "logout": (f'<path d="M18 9V5H5v22h13v-4"/><path d="M12 16h15M22 11l5 5l-5 5" stroke="{ACCENT}"/>'),
    "about": (f'<circle cx="16" cy="16" r="12"/><path d="M16 14v9" stroke="{ACCENT}"/>'
              f'<circle cx="16" cy="9.5" r="0.8" stroke="{ACCENT}"/>'),
    "update": (f'<path d="M26 16a10 10 0 1 1-3-7.1"/><path d="M24 4v6h-6" stroke="{ACCENT}"/>'
               f'<path d="M16 11v6l4 2" stroke-width="1.5"/>'),
    "log": (f'<path d="M7 4h13l5 5v19H7z"/><path d="M11 12h10M11 16h10M11 20h7" stroke="{ACCENT}" stroke-width="1.5"/>'),
    "log_send": (f'<path d="M6 4h11l4 4v7"/><path d="M6 4v22h9"/><path d="M9 11h8M9 15h8M9 19h4" stroke-width="1.5"/>'
                 f'<path d="M18 24h10M24 20l4 4l-4 4" stroke="{ACCENT}"/>'),
    "history": (f'<path d="M5 16a11 11 0 1 0 3.2-7.8"/><path d="M4 5v5h5"/><path d="M16 9v7l5 3" stroke="{ACCENT}"/>'),
    "guide": (f'<path d="M16 8c-3-2-7-3-12-2v19c5-1 9 0 12 2c3-2 7-3 12-2V6c-5-1-9 0-12 2z"/>'
              f'<path d="M16 8v19" stroke="{ACCENT}"/>'),
    "quickStart": (f'<path d="M19 4c5 0 9 4 9 9l-9 9l-9-9z" stroke-width="1.5"/>'
                   f'<path d="M10 13l-5 1l-1 5l6-1M19 22l-1 5l-5 1l1-6" stroke-width="1.5"/>'
                   f'<circle cx="20" cy="12" r="2.5" stroke="{ACCENT}"/><path d="M8 24l-3 3" stroke="{WARM}"/>'),
    "gettingStarted": (f'<circle cx="16" cy="16" r="12"/><path d="M12 21l2.5-7.5L22 11l-2.5 7.5z" stroke="{ACCENT}"/>'
                       f'<circle cx="17" cy="16" r="1"/>'),
    "project": (f'<path d="M4 9V26h24V11H15l-3-3H5z"/><path d="M10 17h12M10 21h8" stroke="{ACCENT}" stroke-width="1.5"/>'),
    "projectOpened": (f'<path d="M4 9V26h24V11H15l-3-3H5z"/><path d="M10 18l4 4l8-8" stroke="{ACCENT}"/>'),
    "video": (f'<rect x="4" y="7" width="24" height="18" rx="2"/><path d="M13 11.5v9l8-4.5z" stroke="{ACCENT}"/>'),
    "spectrum": (f'<path d="M4 27h24M4 27V5"/><path d="M6 26c3-1 4-12 7-14s5 6 8 9s4 4 6 5" stroke="{ACCENT}"/>'
                 f'<path d="M15 13v-6M20 18v-8" stroke="{WARM}" stroke-width="1.5"/>'),
    "viewer_3d": (f'<path d="M16 4l11 6v12l-11 6l-11-6V10z"/><path d="M5 10l11 6l11-6M16 16v12" stroke="{ACCENT}"/>'
                  f'<circle cx="16" cy="16" r="1.5" stroke="{WARM}"/>'),
    "projection": (f'<circle cx="5" cy="16" r="2" stroke="{WARM}"/><path d="M7 15l17-9M7 17l17 9" stroke="{WARM}"'
                   ' stroke-dasharray="2 2" stroke-width="1.5"/>'
                   f'<circle cx="14" cy="16" r="3" stroke="{ACCENT}"/><rect x="24" y="4" width="4" height="24" rx="1"/>'),
    "languages": (f'<circle cx="16" cy="16" r="12"/><ellipse cx="16" cy="16" rx="5" ry="12" stroke="{ACCENT}"/>'
                  f'<path d="M4 16h24M6 10h20M6 22h20" stroke-width="1.5"/>'),
}
ICONS.update(SHELL_ICONS)

# The projection tab: run and stop a tomography, refresh the preview (refresh.gif, its turning form while a
# preview is computed, is written by write_rasters.py).
PROJECTION_ICONS = {
    "play": (f'<circle cx="16" cy="16" r="13"/><path d="M13 10v12l10-6z" stroke="{ACCENT}"/>'),
    "stop": (f'<circle cx="16" cy="16" r="13"/><rect x="11" y="11" width="10" height="10" rx="1" stroke="{ACCENT}"/>'),
    "refresh": (f'<path d="M25 16a9 9 0 1 1-2.6-6.4"/><path d="M23 4v6h-6" stroke="{ACCENT}"/>'),
}
ICONS.update(PROJECTION_ICONS)

# The reconstruction tab: start the whole volume, start one slice (a run stops with the projection tab's stop).
RECONSTRUCTION_ICONS = {
    "volumeRecon": (f'<path d="M6 10l10-5l10 5v12l-10 5l-10-5z"/><path d="M6 10l10 5l10-5M16 15v12" stroke-width="1.5"/>'
                    f'<path d="M13 20l4-2.5l-4-2.5z" stroke="{ACCENT}" stroke-width="1.5"/>'),
    "sliceRecon": (f'<path d="M6 10l10-5l10 5v12l-10 5l-10-5z" stroke-dasharray="2 2.5" stroke-width="1.5"/>'
                   f'<path d="M6 16l10 5l10-5l-10-5z" stroke="{ACCENT}"/>'),
}
ICONS.update(RECONSTRUCTION_ICONS)

# The acquisition set-up seen from the side: X-ray source, cone beam, sample on its rotation stage, detector;
# the two distances the acquisition chain editor sets are marked with arrows.
SCENE = f"""
<rect x="30" y="70" width="80" height="60" rx="8"/>
<rect x="44" y="86" width="30" height="28" rx="4" stroke="{ACCENT}"/>
<circle cx="110" cy="100" r="3" stroke="{WARM}"/>
<path d="M110 100L460 40M110 100L460 160" stroke="{WARM}" stroke-dasharray="6 4"/>
<path d="M110 100H460" stroke="{WARM}" stroke-width="1" stroke-dasharray="2 4"/>
<ellipse cx="270" cy="76" rx="24" ry="8" stroke="{ACCENT}"/>
<path d="M246 76v48M294 76v48M246 124a24 8 0 0 0 48 0" stroke="{ACCENT}"/>
<path d="M250 140h40l-6 10h-28z"/>
<path d="M258 156a14 4 0 1 0 24 0" stroke-width="1.5"/>
<path d="M278 161l5-4l-6-1" stroke-width="1.5"/>
<rect x="460" y="30" width="14" height="140" rx="2"/>
<path d="M474 40h16v120h-16"/>
<path d="M110 186H270M270 186H467" stroke-width="1.5"/>
<path d="M110 180v12M270 180v12M467 180v12" stroke-width="1.5"/>
<path d="M118 182l-8 4l8 4M262 182l8 4l-8 4M278 182l-8 4l8 4M459 182l8 4l-8 4" stroke-width="1.5"/>
"""


def main(folder):
    dark = os.path.join(folder, "commonDark")
    os.makedirs(dark, exist_ok=True)
    for name, body in ICONS.items():
        with open(os.path.join(dark, name + ".svg"), "w") as out:
            out.write(svg(body))
    icons = os.path.join(folder, "icons")
    os.makedirs(icons, exist_ok=True)
    with open(os.path.join(icons, "sceneIllustration.svg"), "w") as out:
        out.write(svg(SCENE, width=520, height=200))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../widgets/bundle"))
