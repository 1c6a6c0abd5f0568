#!/usr/bin/env python3
"""Computes color_scheme_table.csv: seed -> role colours of the Material 3 schemes, straight from the
published colour science (sRGB, CIE XYZ and L*, CAM16 under the standard viewing conditions) and the published
palette and tone tables of the scheme variants. Written apart from the C++ code, to check it.

    python3 color_scheme_table.py > color_scheme_table.csv
"""
import math
import sys

WHITE = (95.047, 100.0, 108.883)
SRGB_TO_XYZ = ((0.41233895, 0.35762064, 0.18051042),
               (0.2126, 0.7152, 0.0722),
               (0.01932141, 0.11916382, 0.95034478))
M16 = ((0.401288, 0.650173, -0.051461),
       (-0.250268, 1.204414, 0.045854),
       (-0.002079, 0.048952, 0.953127))


def mat_vec(m, v):
    return tuple(sum(m[r][k] * v[k] for k in range(3)) for r in range(3))


def mat_inv(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return ((( e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det),
            ((f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det),
            ((d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det))


XYZ_TO_SRGB = mat_inv(SRGB_TO_XYZ)
M16_INV = mat_inv(M16)


def y_from_lstar(l):
    ft = (l + 16) / 116
    return 100 * (ft ** 3 if ft ** 3 > 216 / 24389 else (116 * ft - 16) / (24389 / 27))


def lstar_from_y(y):
    r = y / 100
    f = r ** (1 / 3) if r > 216 / 24389 else ((24389 / 27) * r + 16) / 116
    return 116 * f - 16


def to_linear(channel):
    c = channel / 255
    return 100 * (c / 12.92 if c <= 0.040449936 else ((c + 0.055) / 1.055) ** 2.4)


def from_linear(v):
    c = min(max(v / 100, 0.0), 1.0)
    s = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return min(max(int(math.floor(s * 255 + 0.5)), 0), 255)


# Viewing conditions: adapting luminance from a mid-grey of L* 50, background L* 50, average surround.
LA = 200 / math.pi * y_from_lstar(50) / 100
YB = y_from_lstar(50)
F = 1.0
C_SURROUND = 0.69
NC = 1.0
D = min(max(F * (1 - (1 / 3.6) * math.exp((-LA - 42) / 92)), 0), 1)
RGB_W = mat_vec(M16, WHITE)
RGB_D = tuple(D * 100 / w + 1 - D for w in RGB_W)
K = 1 / (5 * LA + 1)
FL = K ** 4 * LA + 0.1 * (1 - K ** 4) ** 2 * (5 * LA) ** (1 / 3)
N = YB / WHITE[1]
Z = 1.48 + math.sqrt(N)
NBB = 0.725 / N ** 0.2


def adapt(x):
    f = (FL * abs(x) / 100) ** 0.42
    return math.copysign(400 * f / (f + 27.13), x)


_AW = [adapt(RGB_D[i] * RGB_W[i]) for i in range(3)]
AW = (2 * _AW[0] + _AW[1] + 0.05 * _AW[2]) * NBB


def e_hue(h):
    return 0.25 * (math.cos(math.radians(h) + 2) + 3.8)


def hct_of(argb):
    lin = [to_linear((argb >> s) & 255) for s in (16, 8, 0)]
    xyz = mat_vec(SRGB_TO_XYZ, lin)
    cone = mat_vec(M16, xyz)
    ra, ga, ba = (adapt(RGB_D[i] * cone[i]) for i in range(3))
    a = (11 * ra - 12 * ga + ba) / 11
    b = (ra + ga - 2 * ba) / 9
    u = (20 * ra + 20 * ga + 21 * ba) / 20
    p2 = (40 * ra + 20 * ga + ba) / 20
    hue = math.degrees(math.atan2(b, a)) % 360
    j = 100 * (p2 * NBB / AW) ** (C_SURROUND * Z)
    hp = hue + 360 if hue < 20.14 else hue
    t = (50000 / 13 * e_hue(hp) * NC * NBB) * math.hypot(a, b) / (u + 0.305)
    chroma = t ** 0.9 * (1.64 - 0.29 ** N) ** 0.73 * math.sqrt(j / 100)
    return hue, chroma, lstar_from_y(xyz[1])


def linear_of_jch(j, c, h):
    alpha = 0 if c == 0 or j == 0 else c / math.sqrt(j / 100)
    t = (alpha / (1.64 - 0.29 ** N) ** 0.73) ** (1 / 0.9)
    ac = AW * (j / 100) ** (1 / C_SURROUND / Z)
    p1 = e_hue(h) * 50000 / 13 * NC * NBB
    p2 = ac / NBB
    hs, hc = math.sin(math.radians(h)), math.cos(math.radians(h))
    gamma = 23 * (p2 + 0.305) * t / (23 * p1 + 11 * t * hc + 108 * t * hs)
    a, b = gamma * hc, gamma * hs
    adapted = ((460 * p2 + 451 * a + 288 * b) / 1403,
               (460 * p2 - 891 * a - 261 * b) / 1403,
               (460 * p2 - 220 * a - 6300 * b) / 1403)
    cone = []
    for i, x in enumerate(adapted):
        base = max(0.0, 27.13 * abs(x) / (400 - abs(x)))
        cone.append(math.copysign(1, x) * (100 / FL) * base ** (1 / 0.42) / RGB_D[i])
    return mat_vec(XYZ_TO_SRGB, mat_vec(M16_INV, cone))


def luminance(lin):
    return sum(SRGB_TO_XYZ[1][k] * lin[k] for k in range(3))


def at_luminance(h, c, y):
    lo, hi = 0.0, 100.0
    for _ in range(60):
        mid = (lo + hi) / 2
        if luminance(linear_of_jch(mid, c, h)) < y:
            lo = mid
        else:
            hi = mid
    return linear_of_jch((lo + hi) / 2, c, h)


def in_gamut(lin):
    return all(-1e-7 <= v <= 100 + 1e-7 for v in lin)


def hct_to_rgb(h, c, tone):
    if tone <= 0:
        return (0, 0, 0)
    if tone >= 100:
        return (255, 255, 255)
    y = y_from_lstar(tone)
    if c < 1e-4:
        g = from_linear(y)
        return (g, g, g)
    h %= 360
    lin = at_luminance(h, c, y)
    if not in_gamut(lin):
        lo, hi = 0.0, c
        for _ in range(40):
            mid = (lo + hi) / 2
            if in_gamut(at_luminance(h, mid, y)):
                lo = mid
            else:
                hi = mid
        lin = at_luminance(h, lo, y)
    return tuple(from_linear(v) for v in lin)


BANDS = (0, 41, 61, 101, 131, 181, 251, 301, 360)


def rotate(h, rotations):
    for i in range(len(BANDS) - 1):
        if BANDS[i] <= h < BANDS[i + 1]:
            return (h + rotations[i]) % 360
    return h


def palettes(variant, h, c):
    """(hue, chroma) of primary, secondary, tertiary, neutral, neutral variant."""
    soft = max(c - 32, c * 0.5)
    return {
        'tonalSpot': ((h, 36), (h, 16), (h + 60, 24), (h, 6), (h, 8)),
        'neutral': ((h, 12), (h, 8), (h, 16), (h, 2), (h, 2)),
        'monochrome': ((h, 0),) * 5,
        'vibrant': ((h, 200), (rotate(h, (18, 15, 10, 12, 15, 18, 15, 12, 12)), 24),
                    (rotate(h, (35, 30, 20, 25, 30, 35, 30, 25, 25)), 32), (h, 10), (h, 12)),
        'expressive': ((h + 240, 40), (rotate(h, (45, 95, 45, 20, 45, 90, 45, 45, 45)), 24),
                       (rotate(h, (120, 120, 20, 45, 20, 15, 20, 120, 120)), 32), (h + 15, 8), (h + 15, 12)),
        'fidelity': ((h, c), (h, soft), (h + 60, soft), (h, c / 8), (h, c / 8 + 4)),
        'content': ((h, c), (h, soft), (h + 60, soft), (h, c / 8), (h, c / 8 + 4)),
        'rainbow': ((h, 48), (h, 16), (h + 60, 24), (h, 0), (h, 0)),
        'fruitSalad': ((h - 50, 48), (h - 50, 36), (h, 36), (h, 10), (h, 16)),
    }[variant]


def ratio_of_tones(a, b):
    ya, yb = y_from_lstar(min(max(a, 0), 100)), y_from_lstar(min(max(b, 0), 100))
    return (max(ya, yb) + 5) / (min(ya, yb) + 5)


def lighter(tone, ratio):
    """The tone lighter than `tone` by the contrast ratio, or -1."""
    if not 0 <= tone <= 100:
        return -1
    dark_y = y_from_lstar(tone)
    light_y = ratio * (dark_y + 5) - 5
    real = (max(light_y, dark_y) + 5) / (min(light_y, dark_y) + 5)
    if real < ratio and abs(real - ratio) > 0.04:
        return -1
    answer = lstar_from_y(light_y) + 0.4 if light_y > 0 else -1
    return answer if 0 <= answer <= 100 else -1


def darker(tone, ratio):
    if not 0 <= tone <= 100:
        return -1
    light_y = y_from_lstar(tone)
    dark_y = (light_y + 5) / ratio - 5
    real = (max(light_y, dark_y) + 5) / (min(light_y, dark_y) + 5)
    if real < ratio and abs(real - ratio) > 0.04:
        return -1
    answer = lstar_from_y(dark_y) - 0.4 if dark_y > 0 else -1
    return answer if 0 <= answer <= 100 else -1


def foreground_tone(bg, ratio):
    light = lighter(bg, ratio)
    light = 100 if light < 0 else light
    dark = darker(bg, ratio)
    dark = 0 if dark < 0 else dark
    light_ratio, dark_ratio = ratio_of_tones(light, bg), ratio_of_tones(dark, bg)
    if round(bg) < 60:
        negligible = abs(light_ratio - dark_ratio) < 0.1 and light_ratio < ratio and dark_ratio < ratio
        return light if light_ratio >= ratio or light_ratio >= dark_ratio or negligible else dark
    return dark if dark_ratio >= ratio or dark_ratio >= light_ratio else light


def with_contrast(proposed, bg, ratio):
    return proposed if ratio_of_tones(bg, proposed) >= ratio else foreground_tone(bg, ratio)


def apart(near, far, bg, near_ratio, far_ratio, dark, delta=10):
    """The tones of a container (nearer the background) and its accent, kept `delta` apart."""
    step = 1 if dark else -1
    n, f = with_contrast(near, bg, near_ratio), with_contrast(far, bg, far_ratio)
    if (f - n) * step < delta:
        f = min(max(n + delta * step, 0), 100)
        if (f - n) * step < delta:
            n = min(max(f - delta * step, 0), 100)
    if 50 <= n < 60:
        n = 60 if dark else 49
        f = max(f, n + delta) if dark else min(f, n - delta)
    elif 50 <= f < 60:
        f = 60 if dark else 49
    return n, f


def chroma_at(h, c, tone):
    rgb = hct_to_rgb(h, c, tone)
    return hct_of((rgb[0] << 16) | (rgb[1] << 8) | rgb[2])[1]


def tone_with_chroma(h, c, tone, decreasing):
    answer, closest = tone, chroma_at(h, c, tone)
    if closest >= c:
        return answer
    peak = closest
    while closest < c:
        answer += -1 if decreasing else 1
        candidate = chroma_at(h, c, answer)
        if peak > candidate or abs(candidate - c) < 0.4:
            break
        if abs(candidate - c) < abs(closest - c):
            closest = candidate
        peak = max(peak, candidate)
    return answer


def lifted_if_disliked(h, c, tone):
    rgb = hct_to_rgb(h, c, tone)
    hh, cc, tt = hct_of((rgb[0] << 16) | (rgb[1] << 8) | rgb[2])
    return 70 if 90 <= round(hh) <= 111 and round(cc) > 16 and round(tt) < 65 else tone


# role: (palette index, light tone, dark tone); palette 5 is the error palette (hue 25, chroma 84).
FIXED = (
    ('surface', 3, 98, 6), ('surfaceVariant', 4, 90, 30), ('surfaceDim', 3, 87, 6), ('surfaceBright', 3, 98, 24),
    ('surfaceContainerLowest', 3, 100, 4), ('surfaceContainerLow', 3, 96, 10), ('surfaceContainer', 3, 94, 12),
    ('surfaceContainerHigh', 3, 92, 17), ('surfaceContainerHighest', 3, 90, 22), ('inverseSurface', 3, 20, 90),
)
ORDER = ('primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'inversePrimary', 'secondary',
         'onSecondary', 'secondaryContainer', 'onSecondaryContainer', 'tertiary', 'onTertiary', 'tertiaryContainer',
         'onTertiaryContainer', 'error', 'onError', 'errorContainer', 'onErrorContainer', 'surface', 'onSurface',
         'surfaceVariant', 'onSurfaceVariant', 'surfaceDim', 'surfaceBright', 'surfaceContainerLowest',
         'surfaceContainerLow', 'surfaceContainer', 'surfaceContainerHigh', 'surfaceContainerHighest', 'outline',
         'outlineVariant', 'inverseSurface', 'onInverseSurface')


def tones(variant, dark, source_tone, pals):
    """Each role's palette index and resolved tone under the dynamic-colour rules at standard contrast."""
    def pick(light, dark_tone):
        return dark_tone if dark else light
    mono = variant == 'monochrome'
    fidelity = variant in ('content', 'fidelity')
    surface = pick(87, 24)  # the surface farthest from the accents
    inverse = pick(20, 90)
    t = {name: (index, pick(light, dark_tone)) for name, index, light, dark_tone in FIXED}
    proposals = {
        0: (pick(0, 100) if mono else pick(40, 80),
            source_tone if fidelity else (pick(25, 85) if mono else pick(90, 30))),
        1: (pick(40, 80), tone_with_chroma(*pals[1], pick(90, 30), not dark) if fidelity else pick(90, 30)),
        2: (pick(40, 80), lifted_if_disliked(*pals[2], source_tone) if fidelity else pick(90, 30)),
        5: (pick(40, 80), pick(90, 30)),
    }
    for index, name in ((0, 'primary'), (1, 'secondary'), (2, 'tertiary'), (5, 'error')):
        accent, container = proposals[index]
        container_tone, accent_tone = apart(container, accent, surface, 1, 4.5, dark)
        on_accent = pick(90, 10) if mono and index == 0 else pick(100, 20)
        if fidelity and index != 5:
            on_container = foreground_tone(container, 4.5)
        else:
            on_container = pick(100, 0) if mono and index == 0 else pick(10, 90)
        cap = name[0].upper() + name[1:]
        t[name] = (index, accent_tone)
        t[name + 'Container'] = (index, container_tone)
        t['on' + cap] = (index, with_contrast(on_accent, accent_tone, 7))
        t['on' + cap + 'Container'] = (index, with_contrast(on_container, container_tone, 7))
    t['inversePrimary'] = (0, with_contrast(pick(80, 40), inverse, 4.5))
    t['onSurface'] = (3, with_contrast(pick(10, 90), surface, 7))
    t['onSurfaceVariant'] = (4, with_contrast(pick(30, 80), surface, 4.5))
    t['outline'] = (4, with_contrast(pick(50, 60), surface, 3))
    t['outlineVariant'] = (4, with_contrast(pick(80, 30), surface, 1))
    t['onInverseSurface'] = (3, with_contrast(pick(95, 20), inverse, 7))
    return t


def scheme(seed, variant, dark):
    h, c, tone = hct_of(seed)
    pals = list(palettes(variant, h, c)) + [(25, 84)]
    t = tones(variant, dark, tone, pals)
    rows = []
    for name in ORDER:
        index, role_tone = t[name]
        ph, pc = pals[index]
        rows.append((name, hct_to_rgb(ph, pc, role_tone)))
    primary = dict(rows)['primary']
    rows += [('shadow', (0, 0, 0)), ('scrim', (0, 0, 0)), ('surfaceTint', primary)]
    return rows


SEEDS = (0xFF5B41E1, 0xFF03A9F4, 0xFF795548, 0xFFABD397)
VARIANTS = ('tonalSpot', 'fidelity', 'monochrome', 'neutral', 'vibrant', 'expressive', 'content', 'rainbow',
            'fruitSalad')

if __name__ == '__main__':
    out = sys.stdout
    out.write('seed,variant,brightness,role,argb\n')
    for seed in SEEDS:
        for variant in VARIANTS:
            for dark in (False, True):
                for name, (r, g, b) in scheme(seed, variant, dark):
                    out.write('%08X,%s,%s,%s,FF%02X%02X%02X\n' % (seed, variant, 'dark' if dark else 'light',
                                                                   name, r, g, b))
