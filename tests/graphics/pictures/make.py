#!/usr/bin/env python3
# make.py -- makes the small picture fixtures of the picture-format tests and their reference
# decodings. The PNG files are written by the small writer below (every depth, colour type,
# tRNS form and Adam7, exactly as asked for); the YCCK JPEG by ImageMagick; WebP files by
# cwebp. The references come from other
# decoders: ImageMagick for PNG and JPEG, dwebp for WebP, each as raw r, g, b, a bytes
# (NAME.rgba; ImageMagick's 16-bit samples rounded to 8 bits by the engine's rule). Needs Debian's imagemagick and webp packages; run it from anywhere:
#   python3 tests/graphics/pictures/make.py
import os, struct, subprocess, sys, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 11, 7
CONVERT = '/usr/bin/convert'

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

def pack_row(samples, depth):
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc); acc = bits = 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]

def write_png(name, ctype, depth, pixels, palette=None, trns=None, adam7=False):
    # pixels[y][x] is a tuple of samples (one per channel) at the file's depth.
    raw = bytearray()
    passes = ADAM7 if adam7 else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, W, dx)
        if not xs:
            continue
        for y in range(y0, H, dy):
            raw.append(0)
            raw += pack_row([s for x in xs for s in pixels[y][x]], depth)
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, depth, ctype, 0, 0, 1 if adam7 else 0))
    if palette:
        png += chunk(b'PLTE', b''.join(bytes(c) for c in palette))
    if trns is not None:
        png += chunk(b'tRNS', trns)
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    open(os.path.join(HERE, name), 'wb').write(png)

# 16-bit values whose rounding to 8 bits matters: the nearest 8-bit value differs from the
# high byte for 0x00FF and 0x10F0.
SPECIAL16 = [0x0000, 0x00FF, 0x7FFF, 0x8080, 0xFFF3, 0xFFFF, 0x10F0, 0x0180, 0x807F, 0x7F80, 0xFF7F]

def grey(depth, x, y):
    if depth == 16:
        i = x + W * y
        return SPECIAL16[i] if i < len(SPECIAL16) else (x * 5923 + y * 9001) & 0xFFFF
    return (x + 3 * y) % (1 << depth) if depth < 8 else (x * 23 + y * 37) & 0xFF

def chan(depth, x, y, c):
    if depth == 16:
        i = x + W * y + 3 * c
        return SPECIAL16[i] if i < len(SPECIAL16) else (x * 4099 + y * 7919 + c * 21011) & 0xFFFF
    return (x * (23 + c * 10) + y * (37 - c * 7) + c * 60) & 0xFF

def alpha(depth, x, y):
    top = (1 << depth) - 1
    if x == 0: return 0
    if x == W - 1: return top
    return (x * y * (top // 60 + 1) + x) % (top + 1)

def grid(f):
    return [[f(x, y) for x in range(W)] for y in range(H)]

def pngs():
    for d in (1, 2, 4, 8, 16):
        g = grid(lambda x, y: (grey(d, x, y),))
        write_png('grey%d.png' % d, 0, d, g)
        key = grey(d, 3, 2)
        write_png('grey%d_key.png' % d, 0, d, g, trns=struct.pack('>H', key))
    write_png('grey1_adam7.png', 0, 1, grid(lambda x, y: (grey(1, x, y),)), adam7=True)
    write_png('grey16_adam7.png', 0, 16, grid(lambda x, y: (grey(16, x, y),)), adam7=True)
    for d in (8, 16):
        write_png('greyalpha%d.png' % d, 4, d, grid(lambda x, y: (grey(d, x, y), alpha(d, x, y))))
        rgb = grid(lambda x, y: tuple(chan(d, x, y, c) for c in range(3)))
        write_png('rgb%d.png' % d, 2, d, rgb)
        write_png('rgba%d.png' % d, 6, d, grid(lambda x, y: tuple(chan(d, x, y, c) for c in range(3)) + (alpha(d, x, y),)))
        key = rgb[4][5]
        if d == 16:
            # A pixel one step away from the key in one channel's low byte stays opaque.
            rgb[4][6] = (key[0] ^ 1, key[1], key[2])
        write_png('rgb%d_key.png' % d, 2, d, rgb, trns=struct.pack('>HHH', *key))
    write_png('rgba16_adam7.png', 6, 16, grid(lambda x, y: tuple(chan(16, x, y, c) for c in range(3)) + (alpha(16, x, y),)), adam7=True)
    for d in (1, 2, 4, 8):
        n = 2 if d == 1 else (1 << d) - 1 if d < 8 else 200
        pal = [((i * 67) & 0xFF, (i * 131 + 40) & 0xFF, (255 - i * 29) & 0xFF) for i in range(n)]
        idx = grid(lambda x, y: ((x * 7 + y * 3) % n,))
        write_png('palette%d.png' % d, 3, d, idx, palette=pal)
        trns = bytes([0, 255, 128, 77, 3][: max(1, min(n - 1, 5))])
        write_png('palette%d_trns.png' % d, 3, d, idx, palette=pal, trns=trns)
        if d == 2:
            write_png('palette2_trns_adam7.png', 3, d, idx, palette=pal, trns=trns, adam7=True)

def run(*args):
    subprocess.run(args, check=True)

def im_reference(name, extra=()):
    # ImageMagick's 16-bit samples, rounded to 8 bits as (v x 255 + 32767) / 65535 (its own
    # "-depth 8" drops the fraction instead; 8-bit samples come through unchanged).
    raw = subprocess.run([CONVERT, os.path.join(HERE, name), *extra, '-depth', '16', '-endian', 'MSB', 'rgba:-'],
                         check=True, capture_output=True).stdout
    assert len(raw) == 8 * W * H, name
    out = bytes((((raw[i] << 8 | raw[i + 1]) * 255 + 32767) // 65535) for i in range(0, len(raw), 2))
    open(os.path.join(HERE, os.path.splitext(name)[0] + '.rgba'), 'wb').write(out)

def dwebp_reference(name):
    pam = os.path.join(HERE, 'tmp.pam')
    run('dwebp', '-quiet', os.path.join(HERE, name), '-pam', '-o', pam)
    data = open(pam, 'rb').read()
    os.remove(pam)
    body = data[data.index(b'ENDHDR\n') + 7:]
    assert len(body) == 4 * W * H, name
    open(os.path.join(HERE, os.path.splitext(name)[0] + '.rgba'), 'wb').write(body)

def main():
    for f in os.listdir(HERE):
        if f.endswith(('.png', '.jpg', '.webp', '.rgba')):
            os.remove(os.path.join(HERE, f))
    pngs()
    for f in sorted(os.listdir(HERE)):
        if f.endswith('.png'):
            im_reference(f)
    src = os.path.join(HERE, 'rgba8.png')
    opaque = os.path.join(HERE, 'rgb8.png')
    # CMYK as ImageMagick writes it: YCCK with the Adobe marker and inverted values, as
    # Photoshop does. (Plain CMYK files are made by the tests themselves.)
    run(CONVERT, opaque, '-colorspace', 'CMYK', '-quality', '92', os.path.join(HERE, 'ycck.jpg'))
    im_reference('ycck.jpg', ('-colorspace', 'sRGB'))
    run('cwebp', '-quiet', '-q', '80', '-alpha_q', '100', src, '-o', os.path.join(HERE, 'lossy_alpha.webp'))
    run('cwebp', '-quiet', '-q', '80', opaque, '-o', os.path.join(HERE, 'lossy.webp'))
    run('cwebp', '-quiet', '-lossless', '-exact', src, '-o', os.path.join(HERE, 'lossless_alpha.webp'))
    run('cwebp', '-quiet', '-lossless', opaque, '-o', os.path.join(HERE, 'lossless.webp'))
    for f in ('lossy_alpha.webp', 'lossy.webp', 'lossless_alpha.webp', 'lossless.webp'):
        dwebp_reference(f)
    # Two frames: animations are refused.
    run('img2webp', '-lossless', opaque, src, '-o', os.path.join(HERE, 'animated.webp'))

if __name__ == '__main__':
    main()
