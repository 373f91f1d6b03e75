#!/usr/bin/python3
# Makes Hopscope's seven world-map style pictures. Run by hand, never from the build:
#   sh tools/maps/make_maps.sh            (installs the sources, then runs this script)
#   /usr/bin/python3 tools/maps/make_maps.py --world-atlas DIR [--out resources/maps] [--check]
#
# Every picture is 1440 x 720, four pixels a degree, longitude 0 at the LEFT edge and east to
# the right, latitude +90 at the top: pixel (i, j) covers longitudes i/4 .. (i+1)/4 (less 360
# past 180) and latitudes 90 - j/4 .. 90 - (j+1)/4. The sources (see NOTICE):
#   - NASA Blue Marble and City Lights, from Debian's xplanet-images (/usr/share/xplanet/images),
#     public domain; their left edge is longitude -180, so they are turned by half the width;
#   - ETOPO5 relief and bathymetry (NOAA), from Debian's ferret-datasets, public domain;
#   - Natural Earth 1:50m countries and land, from the npm package world-atlas, public domain.
# Land and sea are decided everywhere by the same land mask (Natural Earth, with the Antarctic
# ice shelves added and the larger lakes taken out), so a coastline lies at the same place in
# every style. Ice (black-and-white, biosphere and elevation maps) is decided by the ETOPO5
# height against a snow line set by latitude and nearness of the sea, by Greenland's outline and
# the Antarctic, never by the satellite picture. --check prints how far each raster source is
# from that mask.
import argparse
import json
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter
from scipy import ndimage
from scipy.io import netcdf_file

W, H = 1440, 720
SS = 4  # supersampling of the vector drawing
XPLANET = "/usr/share/xplanet/images"
ETOPO5 = "/usr/share/ferret-vis/data/etopo5.cdf"
QUALITY = 85
# The route is drawn in exactly this colour; no background pixel may have it.
ROUTE = (255, 255, 0)


# --- Sources ---------------------------------------------------------------------------------

def equirect_from_minus180(path):
    """A world picture whose left edge is -180, turned to ours and resized: float RGB 0..1."""
    img = Image.open(path).convert("RGB")
    a = np.asarray(img)
    if a.shape[1] % 2:
        sys.exit(f"{path}: odd width, cannot turn by half")
    a = np.roll(a, -a.shape[1] // 2, axis=1)
    img = Image.fromarray(a).resize((W, H), Image.LANCZOS)
    return np.asarray(img).astype(np.float32) / 255.0


# Pixel (i, j) centres lie at ETOPO5 column 3i + 1.5 and row 3j + 1.5: a pixel is the average
# of the four grid lines around its centre each way, with weights 1/2, 1, 1, 1/2.
GRID_WEIGHTS = np.array([0.5, 1.0, 1.0, 0.5]) / 3.0


def etopo5_grid():
    """The ETOPO5 grid in metres: row r at latitude 90 - r/12, column c at longitude c/12."""
    f = netcdf_file(ETOPO5, "r", mmap=False)
    z = np.array(f.variables["ROSE"][:], dtype=np.float64)  # (2161, 4320), row 0 at -90
    f.close()
    return z[::-1]


def etopo5(z):
    """ETOPO5 heights in metres at our pixel centres (rows from the north)."""
    w = GRID_WEIGHTS
    rows = sum(w[k] * z[np.minimum(3 * np.arange(H) + k, z.shape[0] - 1)] for k in range(4))
    cols = sum(w[k] * rows[:, (3 * np.arange(W) + k) % z.shape[1]] for k in range(4))
    return cols.astype(np.float32)


def topojson(path):
    t = json.load(open(path))
    sx, sy = t["transform"]["scale"]
    tx, ty = t["transform"]["translate"]
    arcs = []
    for arc in t["arcs"]:
        q = np.cumsum(np.array(arc, dtype=np.float64), axis=0)
        arcs.append(np.column_stack((q[:, 0] * sx + tx, q[:, 1] * sy + ty)))
    return t, arcs


def unwrap(lonlat):
    """Makes the longitudes of a line continuous where it crosses the 180-degree meridian."""
    lon = np.degrees(np.unwrap(np.radians(lonlat[:, 0])))
    return np.column_stack((lon, lonlat[:, 1]))


def ring(arcs, indices):
    parts = []
    for i in indices:
        a = arcs[i] if i >= 0 else arcs[~i][::-1]
        parts.append(a if not parts else a[1:])
    r = unwrap(np.concatenate(parts))
    # A ring around a pole (Antarctica) ends one turn from where it began: close it over the pole.
    turn = r[-1, 0] - r[0, 0]
    if abs(turn) > 180.0:
        pole = -90.0 if r[:, 1].mean() < 0 else 90.0
        r = np.vstack((r, [[r[-1, 0], pole], [r[0, 0], pole]]))
    return r


def polygons(geometry, arcs):
    """Each polygon of a geometry as a list of rings, outer first. The sphere's polygons mark
    Antarctica with a ring round a tiny cap at the pole besides its coast; on the flat picture
    the coast alone, closed along the bottom edge, is its outline."""
    if geometry["type"] == "Polygon":
        parts = [geometry["arcs"]]
    elif geometry["type"] == "MultiPolygon":
        parts = geometry["arcs"]
    else:
        return []
    result = []
    for p in parts:
        rings = [ring(arcs, r) for r in p]
        rings = [r for r in rings if np.abs(r[:, 1]).min() < 89.9]
        if rings:
            # Unwrapping may have moved the outer ring by whole turns: move the holes with it.
            middle = (rings[0][:, 0].min() + rings[0][:, 0].max()) / 2.0
            for h in rings[1:]:
                h[:, 0] += 360.0 * np.round((middle - h[:, 0].mean()) / 360.0)
            result.append(rings)
    return result


def to_pixels(lonlat, shift):
    """Longitude/latitude to supersampled pixel coordinates, shift worlds to the east."""
    x = (lonlat[:, 0] + 360.0 * shift) * 4 * SS
    y = (90.0 - lonlat[:, 1]) * 4 * SS
    return list(zip(x.tolist(), y.tolist()))


def shifts(lonlat):
    """The whole turns that bring every part of a shape onto the picture: a shape crossing
    longitude 0 is drawn twice, once on each side, and so split at the edges."""
    first = -int(np.floor(lonlat[:, 0].min() / 360.0))
    return (first, first - 1)


def fill_polygons(draw, polys, value, hole_value):
    for rings in polys:
        for shift in shifts(rings[0]):
            draw.polygon(to_pixels(rings[0], shift), fill=value)
            for hole in rings[1:]:
                draw.polygon(to_pixels(hole, shift), fill=hole_value)


def draw_line(draw, lonlat, colour, width):
    # The edge of the picture at the poles is no border.
    keep = np.abs(lonlat[:, 1]) < 89.9
    runs = np.split(np.arange(len(lonlat)), np.where(~keep)[0])
    for run in runs:
        run = run[keep[run]]
        if len(run) > 1:
            for shift in shifts(lonlat[run]):
                draw.line(to_pixels(lonlat[run], shift), fill=colour, width=width)


def land_mask(world_atlas):
    """Natural Earth land as coverage 0..1 per pixel."""
    t, arcs = topojson(os.path.join(world_atlas, "land-50m.json"))
    big = Image.new("L", (W * SS, H * SS), 0)
    draw = ImageDraw.Draw(big)
    for g in t["objects"]["land"]["geometries"]:
        fill_polygons(draw, polygons(g, arcs), 255, 0)
    return np.asarray(big.reduce(SS)).astype(np.float32) / 255.0


def country_mask(world_atlas, name):
    """One Natural Earth country as coverage 0..1 per pixel."""
    t, arcs = topojson(os.path.join(world_atlas, "countries-50m.json"))
    big = Image.new("L", (W * SS, H * SS), 0)
    draw = ImageDraw.Draw(big)
    for g in t["objects"]["countries"]["geometries"]:
        if g.get("properties", {}).get("name") == name:
            fill_polygons(draw, polygons(g, arcs), 255, 0)
    return np.asarray(big.reduce(SS)).astype(np.float32) / 255.0


def land_and_lakes(land, bm, z):
    """The land mask with the Antarctic ice shelves added (ETOPO5 gives them height 0, the sea around them depths below) and the
    larger lakes taken out (water-blue in the satellite picture, away from the coast)."""
    lat = 90.0 - (np.arange(H) + 0.5) / 4.0
    shelf = (lat[:, None] < -60.0) & (z > -1.0)
    land = np.maximum(land, ndimage.uniform_filter(shelf.astype(np.float32), 3, mode="wrap"))
    r, g, b = bm[..., 0], bm[..., 1], bm[..., 2]
    water = (b > r + 0.04) & (b > g - 0.02) & (luminance(bm) < 0.45)
    inland = ndimage.minimum_filter(land, size=7, mode="wrap") > 0.5
    lake = ndimage.binary_opening(water & inland, iterations=1)
    return np.where(lake, 0.0, land).astype(np.float32)


def coastline(mask):
    """Pixels where land meets sea, as a soft 0..1 line."""
    m = (mask > 0.5).astype(np.float32)
    edge = np.zeros_like(m)
    for dy, dx in ((0, 1), (1, 0), (0, -1), (-1, 0)):
        edge = np.maximum(edge, np.abs(m - np.roll(np.roll(m, dy, 0), dx, 1)))
    return edge * m


# --- Helpers ---------------------------------------------------------------------------------

def ramp(values, stops):
    """Piecewise-linear colour ramp: stops are (value, (r, g, b)) in increasing value."""
    xs = np.array([s[0] for s in stops], dtype=np.float32)
    out = np.empty(values.shape + (3,), dtype=np.float32)
    for c in range(3):
        out[..., c] = np.interp(values, xs, [s[1][c] / 255.0 for s in stops])
    return out


def hillshade(z, exaggeration, azimuth=315.0, altitude=45.0):
    """Lambert shading of heights z (metres) lit from the north-west, 0..1."""
    lat = np.radians(90.0 - (np.arange(H) + 0.5) / 4.0)
    metres = 111320.0 / 4.0
    dzdx = (np.roll(z, -1, 1) - np.roll(z, 1, 1)) / (2 * metres * np.maximum(np.cos(lat), 0.25))[:, None]
    zn, zs = np.vstack((z[:1], z[:-1])), np.vstack((z[1:], z[-1:]))
    dzdy = (zn - zs) / (2 * metres)  # positive when it rises to the north
    dzdx *= exaggeration
    dzdy *= exaggeration
    az, alt = np.radians(azimuth), np.radians(altitude)
    lx, ly, lz = np.sin(az) * np.cos(alt), np.cos(az) * np.cos(alt), np.sin(alt)
    shade = (-dzdx * lx - dzdy * ly + lz) / np.sqrt(dzdx ** 2 + dzdy ** 2 + 1.0)
    # The grid's columns crowd together near the poles and their noise shows as streaks:
    # fade the shading out there.
    fade = np.clip((np.abs(np.degrees(lat)) - 72.0) / 10.0, 0.0, 1.0)[:, None]
    return np.clip(shade * (1.0 - fade) + lz * fade, 0.0, 1.0)


def luminance(rgb):
    return rgb[..., 0] * 0.299 + rgb[..., 1] * 0.587 + rgb[..., 2] * 0.114


def blend(a, b, t):
    t = np.asarray(t, dtype=np.float32)
    if t.ndim == 2 and np.ndim(a) == 3:
        t = t[..., None]
    return a * (1.0 - t) + b * t


def save(rgb, path):
    a = np.clip(np.rint(rgb * 255.0), 0, 255).astype(np.uint8)
    route = (a[..., 0] == ROUTE[0]) & (a[..., 1] == ROUTE[1]) & (a[..., 2] == ROUTE[2])
    a[route, 2] = 1
    base, ext = os.path.splitext(path)
    for other in (".jpg", ".png"):
        if other != ext and os.path.exists(base + other):
            os.remove(base + other)
    if ext == ".png":
        Image.fromarray(a, "RGB").save(path, optimize=True)
    else:
        Image.fromarray(a, "RGB").save(path, quality=QUALITY, optimize=True, progressive=False,
                                       subsampling="4:2:0")
    print(f"{path}: {os.path.getsize(path) // 1024} KiB")


# --- Styles ----------------------------------------------------------------------------------

def style_colour(bm):
    # The Blue Marble as it is, a touch crisper after the resize.
    img = Image.fromarray(np.uint8(np.clip(bm, 0, 1) * 255))
    img = img.filter(ImageFilter.UnsharpMask(radius=1.2, percent=40, threshold=2))
    return np.asarray(img).astype(np.float32) / 255.0


def style_bw(bm, land, coast, z, ice):
    # A black-and-white relief map: seas in dark greys that deepen with the water, land in
    # light greys shaded by its relief, ice white, coasts drawn in black.
    sea = ramp(np.clip(-z, 0.0, None), [(0, (96,) * 3), (200, (80,) * 3), (1000, (62,) * 3),
                                        (3000, (44,) * 3), (5500, (30,) * 3), (11000, (16,) * 3)])
    sea = sea[..., 0] * (0.85 + 0.25 * hillshade(np.minimum(z, 0.0), exaggeration=6.0))
    tone = 0.58 + 0.3 * np.clip(luminance(bm) / 0.6, 0.0, 1.0)
    shade = hillshade(np.where(land > 0.5, np.maximum(z, 0.0), 0.0), exaggeration=12.0)
    ground = np.clip(tone * (0.55 + 0.55 * shade), 0.0, 1.0)
    ground = blend(ground, 0.96, ice)
    grey = blend(sea, ground, land)
    grey = blend(grey, 0.05, coast * 0.75)
    return np.repeat(grey[..., None], 3, axis=2)


def political_colours(t, arcs):
    """A colour index per country such that neighbours (sharing an arc) differ."""
    geoms = t["objects"]["countries"]["geometries"]
    owners = {}
    for n, g in enumerate(geoms):
        for poly in (g["arcs"] if g["type"] == "MultiPolygon" else [g.get("arcs", [])]):
            for r in poly:
                for i in r:
                    owners.setdefault(i if i >= 0 else ~i, set()).add(n)
    neighbours = {n: set() for n in range(len(geoms))}
    for s in owners.values():
        for a in s:
            neighbours[a] |= s - {a}
    order = sorted(range(len(geoms)), key=lambda n: -len(neighbours[n]))
    colour = {}
    for n in order:
        used = {colour[m] for m in neighbours[n] if m in colour}
        # Spread the colours: start from a different one for each country.
        for k in range(6):
            c = (n + k) % 6
            if c not in used:
                colour[n] = c
                break
        else:
            colour[n] = n % 6
    return geoms, colour


def style_political(world_atlas, ne_land, land, coast):
    t, arcs = topojson(os.path.join(world_atlas, "countries-50m.json"))
    geoms, colour = political_colours(t, arcs)
    # Atlas colours of middle depth, so that a yellow route stays visible over every country.
    palette = [(196, 92, 82), (104, 158, 84), (176, 110, 168), (222, 150, 74), (88, 150, 160),
               (160, 140, 96)]
    antarctica = (226, 230, 236)
    sea = (38, 74, 128)
    border = (36, 30, 34)
    big = Image.new("RGB", (W * SS, H * SS), sea)
    draw = ImageDraw.Draw(big)
    # Larger countries first, so that the hole a country leaves for an enclave (Lesotho in
    # South Africa) is filled by the enclave afterwards.
    shapes = [(n, polygons(g, arcs)) for n, g in enumerate(geoms)]
    extent = lambda polys: max((np.ptp(r[0][:, 0]) * np.ptp(r[0][:, 1]) for r in polys), default=0)
    for n, polys in sorted(shapes, key=lambda s: -extent(s[1])):
        name = geoms[n].get("properties", {}).get("name", "")
        fill = antarctica if name == "Antarctica" else palette[colour[n]]
        fill_polygons(draw, polys, fill, sea)
    # Borders and coasts: every arc once, about one pixel wide after the reduction.
    lines = Image.new("L", (W * SS, H * SS), 0)
    pen = ImageDraw.Draw(lines)
    for a in arcs:
        draw_line(pen, unwrap(a), 255, 3)
    rgb = np.asarray(big.reduce(SS)).astype(np.float32) / 255.0
    lines = np.asarray(lines.reduce(SS)).astype(np.float32) / 255.0
    # The lakes and ice shelves of the land mask, so that its coasts are the same as elsewhere:
    # the old coast under an ice shelf is no line any more, the shelf's edge and the lakes' are.
    colour = lambda c: np.array(c, dtype=np.float32) / 255.0
    rgb = blend(rgb, colour(sea), np.clip(ne_land - land, 0.0, 1.0))
    rgb = blend(rgb, colour(antarctica), np.clip(land - ne_land, 0.0, 1.0))
    changed = ndimage.maximum_filter(np.abs(land - ne_land), size=5, mode="wrap") > 0.5
    lines = np.where(changed, coast, lines)
    return blend(rgb, colour(border), lines)


def lights_layer(night):
    """City lights as brightness 0..1, lifted so that small towns show at this size, with a
    faint glow round them so that they still show on the canvas at half size."""
    lum = np.clip((luminance(night) - 0.02) / 0.5, 0.0, 1.0) ** 0.7
    glow = ndimage.gaussian_filter(lum, 1.3, mode="wrap")
    return np.clip(lum + 0.9 * glow, 0.0, 1.0)


def style_lights(night, land, coast):
    lights = lights_layer(night)
    ground = blend(ramp(np.zeros((H, W)), [(0, (2, 3, 8)), (1, (2, 3, 8))]),
                   ramp(np.zeros((H, W)), [(0, (22, 24, 34)), (1, (22, 24, 34))]), land)
    ground = blend(ground, np.full((H, W, 3), 58 / 255.0), coast * 0.7)
    glow = np.stack((lights, lights ** 1.25 * 0.86, lights ** 2.2 * 0.58), axis=2)
    return np.clip(ground + glow * (1.0 - ground), 0.0, 1.0)


def style_night(bm, night, land):
    # The day picture in moonlight: dark, cold and dim, with the cities' own lights on it.
    lum = luminance(bm)
    moon = np.stack((lum * 0.19 + bm[..., 0] * 0.06, lum * 0.26 + bm[..., 1] * 0.07,
                     lum * 0.40 + bm[..., 2] * 0.12), axis=2)
    moon = np.clip(moon * (0.75 + 0.25 * land[..., None]), 0.0, 1.0)
    lights = lights_layer(night) * land
    glow = np.stack((lights * 0.98, lights ** 1.3 * 0.74, lights ** 2.5 * 0.36), axis=2)
    return np.clip(moon + glow * (1.0 - moon), 0.0, 1.0)


# Where ice lies is decided by geography, never by the satellite picture, in which bright sand
# and salt flats look just like snow. Land is icy above a snow line that falls from the tropics
# to the poles and lies lower by the sea, where snow is plentiful, than far inland, where it is
# scarce (the Tibetan plateau and the mountains of Siberia stay bare). The heights are ETOPO5's,
# whose grid smooths the peaks, so the lines lie below the glaciologists' snow line. Each row:
# latitude (degrees from the equator), snow line by the sea, snow line far inland (metres).
SNOW_NORTH = [(0, 4600, 5000), (10, 4700, 5100), (20, 4900, 5400), (25, 4700, 5300),
              (28, 4500, 5250), (30, 4400, 5600), (33, 4200, 5900), (35, 3800, 5600),
              (37, 3400, 5000), (40, 2800, 4300), (45, 2300, 3400), (50, 1900, 2700),
              (55, 1500, 2400), (60, 1150, 2250), (65, 950, 2250), (68, 900, 2300),
              (70, 850, 2150), (75, 450, 1900), (80, 200, 1500), (82, 120, 1400), (90, 0, 1000)]
SNOW_SOUTH = [(0, 4600, 5000), (10, 4700, 5100), (20, 4900, 5700), (25, 4900, 6000),
              (30, 4800, 5600), (35, 4000, 4800), (40, 2200, 3500), (43, 1300, 2800),
              (45, 1100, 2400), (47, 950, 2100), (50, 800, 1800), (55, 600, 1400), (60, 300, 1000),
              (90, 0, 0)]
SEA_RADIUS_KM = 250.0  # how far round a place the sea counts
MARITIME_SEA = 0.55    # a place with this share of sea round it, or more, has the coast's line
SNOW_SOFTNESS = 400.0  # metres over which a grid point goes from bare to icy
GREENLAND_ICE = 900.0  # the ice sheet reaches down to this height wherever its line is higher
ANTARCTIC = -60.0      # land south of this latitude (the continent and its shelves) is all ice


def sea_share(land):
    """The share of sea within about SEA_RADIUS_KM of each pixel, 0..1."""
    lat = 90.0 - (np.arange(H) + 0.5) / 4.0
    sigma = SEA_RADIUS_KM / 27.8  # pixels of latitude
    sea = ndimage.gaussian_filter1d(1.0 - land.astype(np.float64), sigma, axis=0, mode="nearest")
    for j in range(H):
        across = min(sigma / max(np.cos(np.radians(lat[j])), 1e-3), W / 4.0)
        sea[j] = ndimage.gaussian_filter1d(sea[j], across, mode="wrap")
    return sea


def snow_line(land, greenland):
    """The height above which land is icy at each pixel, metres."""
    lat = 90.0 - (np.arange(H) + 0.5) / 4.0
    table = lambda rows, k: np.interp(np.abs(lat), [r[0] for r in rows], [r[k] for r in rows])
    coast = np.where(lat >= 0.0, table(SNOW_NORTH, 1), table(SNOW_SOUTH, 1))[:, None]
    inland = np.where(lat >= 0.0, table(SNOW_NORTH, 2), table(SNOW_SOUTH, 2))[:, None]
    away = np.clip(1.0 - sea_share(land) / MARITIME_SEA, 0.0, 1.0)
    line = coast + (inland - coast) * away
    on_sheet = ndimage.maximum_filter(greenland, size=3, mode="wrap") > 0.5
    return np.where(on_sheet, np.minimum(line, GREENLAND_ICE), line)


def ice_mask(zgrid, land, greenland):
    """Ice as coverage 0..1 per pixel: the share of the pixel's ETOPO5 grid points (weighted as
    for the heights) above the snow line, and all the land round the South Pole."""
    line = snow_line(land, greenland)
    w = GRID_WEIGHTS
    ice = np.zeros((H, W))
    for k in range(4):
        rows = zgrid[np.minimum(3 * np.arange(H) + k, zgrid.shape[0] - 1)]
        for m in range(4):
            z = rows[:, (3 * np.arange(W) + m) % zgrid.shape[1]]
            ice += w[k] * w[m] * np.clip((z - line) / SNOW_SOFTNESS + 0.5, 0.0, 1.0)
    lat = 90.0 - (np.arange(H) + 0.5) / 4.0
    ice = np.where(lat[:, None] < ANTARCTIC, 1.0, ice)
    return (ice * land).astype(np.float32)


def style_bio(bm, land, z, ice):
    # Vegetation on land from the greenness of the satellite picture, life in the sea from the
    # depth of the water: shelf seas are the productive ones.
    r, g, b = bm[..., 0], bm[..., 1], bm[..., 2]
    green = (g - r) / (g + r + 0.04)
    dark = 1.0 - np.clip(luminance(bm) / 0.45, 0.0, 1.0)
    index = np.clip(green * 3.0 + dark * 0.5, -1.0, 1.0)
    veg = ramp(index, [(-1.0, (214, 190, 142)), (-0.45, (214, 190, 142)), (-0.15, (196, 186, 104)),
                       (0.1, (150, 178, 62)), (0.35, (70, 146, 46)), (0.6, (28, 108, 36)),
                       (1.0, (10, 76, 30))])
    veg = blend(veg, ramp(np.zeros((H, W)), [(0, (232, 236, 242)), (1, (232, 236, 242))]), ice)
    depth = np.clip(-z, 0.0, None)
    sea = ramp(depth, [(0, (32, 150, 110)), (120, (28, 128, 120)), (400, (30, 92, 150)),
                       (1500, (34, 52, 132)), (4000, (40, 26, 98)), (11000, (30, 16, 70))])
    return blend(sea, veg, land)


def style_elevation(z, land, ice, coast):
    height = np.where(land > 0.5, np.maximum(z, 0.0), z)
    tints = ramp(height, [(0, (72, 130, 74)), (150, (110, 156, 84)), (400, (176, 180, 104)),
                          (800, (206, 176, 108)), (1500, (182, 132, 80)), (2500, (150, 96, 62)),
                          (3800, (132, 102, 96)), (5000, (214, 210, 214)), (6500, (250, 250, 250))])
    tints = blend(tints, ramp(np.zeros((H, W)), [(0, (238, 240, 246)), (1, (238, 240, 246))]),
                  ice * 0.85)
    shade = hillshade(np.where(land > 0.5, np.maximum(z, 0.0), 0.0), exaggeration=14.0)
    landrgb = tints * (0.45 + 0.75 * shade[..., None])
    sea = ramp(np.minimum(z, 0.0), [(-11000, (6, 18, 66)), (-6000, (14, 38, 110)),
                                    (-4000, (26, 66, 150)), (-2000, (44, 100, 182)),
                                    (-500, (78, 144, 208)), (-150, (120, 182, 226)),
                                    (0, (146, 200, 234))])
    seashade = hillshade(np.minimum(z, 0.0), exaggeration=6.0)
    sea = sea * (0.75 + 0.4 * seashade[..., None])
    rgb = blend(sea, landrgb, land)
    rgb = blend(rgb, np.full((H, W, 3), 0.2), coast * 0.5)
    return np.clip(rgb, 0.0, 1.0)


# --- Checks ----------------------------------------------------------------------------------

def best_shift(name, source_land, mask):
    """Prints the shift (in pixels) that lines a raster's own land up best with the mask."""
    ref = mask > 0.5
    best = None
    for dx in range(-4, 5):
        for dy in range(-4, 5):
            s = np.roll(np.roll(source_land, dy, 0), dx, 1)
            agree = np.mean(s[60:660] == ref[60:660])
            if best is None or agree > best[0]:
                best = (agree, dx, dy)
    print(f"{name}: agrees {best[0]:.4f} at dx {best[1]} dy {best[2]}")


def main():
    p = argparse.ArgumentParser(description="Makes Hopscope's world-map style pictures.")
    p.add_argument("--world-atlas", required=True, help="folder of the npm package world-atlas")
    p.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "../../resources/maps"))
    p.add_argument("--check", action="store_true", help="print the alignment of the sources")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)

    bm = equirect_from_minus180(os.path.join(XPLANET, "earth.jpg"))
    night = equirect_from_minus180(os.path.join(XPLANET, "night.jpg"))
    zgrid = etopo5_grid()
    z = etopo5(zgrid)
    ne_land = land_mask(args.world_atlas)
    land = land_and_lakes(ne_land, bm, z)
    coast = coastline(land)
    ice = ice_mask(zgrid, land, country_mask(args.world_atlas, "Greenland"))

    if args.check:
        bm_land = (bm[..., 2] < bm[..., 0] + 0.02) | (luminance(bm) > 0.5)
        best_shift("Blue Marble", bm_land, land)
        best_shift("ETOPO5", z > 0, land)
        best_shift("City lights", lights_layer(night) > 0.08, land)
        lat = 90.0 - (np.arange(H) + 0.5) / 4.0
        low = (np.abs(lat)[:, None] < 35.0) & (z < 2500.0)
        print(f"Ice below 2500 m within 35 degrees of the equator: at most {ice[low].max():.3f}")

    # Photographs and shaded relief as JPEG; the flat colours of the political map as PNG,
    # which keeps its borders sharp.
    out = lambda name, ext=".jpg": os.path.join(args.out, name + ext)
    save(style_colour(bm), out("mapcolour"))
    save(style_bw(bm, land, coast, z, ice), out("mapbw"))
    save(style_political(args.world_atlas, ne_land, land, coast), out("mappolitical", ".png"))
    save(style_lights(night, land, coast), out("maplights"))
    save(style_bio(bm, land, z, ice), out("mapbio"))
    save(style_elevation(z, land, ice, coast), out("mapelevation"))
    save(style_night(bm, night, land), out("mapnight"))


if __name__ == "__main__":
    main()
