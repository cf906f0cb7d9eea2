# Scripts for the key reading and the include walk, each a copy of a plain
# fixture with scene 1 replaced: make_scripts.py FIXTURE OUT.
import os, shutil, sys
src = sys.argv[1]; out = sys.argv[2]
text = open(os.path.join(src, 'nivale.plg'), newline='').read()
def scene1(lines, extra=''):
    t = text.replace('output: screen(pal=pic.png);', '\r\n'.join(lines), 1)
    return t + extra
keyed = lambda v: ['a = screen(pal=pal0);', 'b = screen(pal=pal1);',
                   'f = fork(num=2,type=0,s1=a,s2=b,in=a,on=%s,inc=%s,dec=32);' % (v, v), 'output: screen(pal=pal0,in=f);']
cases = {}
for i, v in enumerate(["'a", "'", "' ", '300', '-1', '+7', '99999999999999999999', 'x', "'\xe9", '+']):
    cases['key%d' % i] = scene1(keyed(v))
chain = ''.join('s%d {\r\n<s%d>\r\n}\r\n' % (i, i + 1) for i in range(70)) + 's70 {\r\n}\r\n'
for depth in (62, 63, 64, 65, 69):
    cases['depth%d' % depth] = scene1(['<s%d>' % (70 - depth), 'output: screen(pal=pal0);'], chain)
cases['cycle'] = scene1(['<c1>', 'output: screen(pal=pal0);'], 'c1 {\r\n<c2>\r\n}\r\nc2 {\r\n<c1>\r\n}\r\n')
for name, t in cases.items():
    d = os.path.join(out, name)
    shutil.copytree(src, d)
    open(os.path.join(d, 'nivale.plg'), 'w', newline='', encoding='latin-1').write(t)
more = {
 'twice': scene1(['<inc>', '<inc>', 'output: screen(pal=pal0);'], 'inc {\r\nq = screen(pal=pal1);\r\n}\r\n'),
 'missing': scene1(['<nothere>', 'output: screen(pal=pal0);']),
 'prefix': scene1(['<inc>', 'output: screen(pal=pal0);'], 'include_me {\r\nq = screen(pal=pal1);\r\n}\r\n'),
 'label': scene1(['<q>', 'output: screen(pal=pal0);'], ''),
 'unfinished': scene1(['<tail>', 'output: screen(pal=pal0);'], 'tail {\r\nq = screen(pal=pal1)'),
 'toolong': scene1(['<big>', 'output: screen(pal=pal0);'], 'big {\r\nq = screen(pal=pal1,' + 'x' * 300 + ');\r\n}\r\n'),
 'diamond': scene1(['<d1>', '<d2>', 'output: screen(pal=pal0);'], 'd1 {\r\n<d3>\r\n}\r\nd2 {\r\n<d3>\r\n}\r\nd3 {\r\nr = screen(pal=pal1);\r\n}\r\n'),
}
for name, t in more.items():
    d = os.path.join(out, name)
    shutil.copytree(src, d)
    open(os.path.join(d, 'nivale.plg'), 'w', newline='', encoding='latin-1').write(t)
