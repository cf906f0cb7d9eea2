# Hand-made archives for the directory reader and the name look-up: each a
# count, 20-byte entries, data. make_archives.py OUT BUNDLED_ARCHIVE.
import struct, sys, os
out = sys.argv[1]; os.makedirs(out, exist_ok=True)
pal = bytes((i % 64) for i in range(768))
def arch(entries, count=None, tail=b''):
    n = len(entries) if count is None else count
    d = struct.pack('<i', n)
    for off, name in entries: d += struct.pack('<i', off) + name.ljust(16, b'\0')[:16]
    return d + tail
start = 4 + 20 * 2
cases = {
 'good': arch([(start, b'pal0'), (start + 768, b'x')], tail=pal + b'abc'),
 'outside': arch([(start, b'pal0'), (start + 5000, b'x')], tail=pal),
 'at_end': arch([(start, b'pal0'), (start + 768, b'x')], tail=pal),
 'negative_offset': arch([(start, b'pal0'), (-4, b'x')], tail=pal),
 'in_directory': arch([(start, b'pal0'), (8, b'x')], tail=pal),
 'negative_count': arch([(start, b'pal0')], count=-1, tail=pal),
 'count_too_big': arch([(start, b'pal0')], count=1000, tail=pal),
 'short': b'\x01\x00',
 'empty': b'',
 'zero_count': struct.pack('<i', 0),
 'cut_directory': arch([(start, b'pal0')], count=2),
 'unterminated_name': arch([(start, b'pal0'), (start + 768, b'abcdefghijklmnop')], tail=pal + b'zz'),
 'duplicate_and_case': arch([(start, b'pal0'), (start + 768, b'PAL0')], tail=pal + pal),
}
for name, data in cases.items():
    open(os.path.join(out, name + '.dat'), 'wb').write(data)

# The bundled archive with one more entry placed badly (the others shifted by
# the grown directory), and with two names differing only in case.
prod = open(sys.argv[2], 'rb').read()
n = struct.unpack('<i', prod[:4])[0]
ents = [(struct.unpack('<i', prod[4 + 20*i:8 + 20*i])[0] + 20, prod[8 + 20*i:24 + 20*i]) for i in range(n)]
data = prod[4 + 20*n:]
size = 4 + 20*(n + 1) + len(data)
for name, off in [('prod_outside', size + 1), ('prod_in_directory', 4), ('prod_negative', -100), ('prod_at_end', size)]:
    open(os.path.join(out, name + '.dat'), 'wb').write(arch(ents + [(off, b'zz')], tail=data))
first_png = next(i for i, (o, nm) in enumerate(ents) if nm.rstrip(b'\0').endswith(b'.png'))
o, nm = ents[first_png]
open(os.path.join(out, 'prod_upper_twin.dat'), 'wb').write(arch([(o, nm.upper())] + ents, tail=data))
