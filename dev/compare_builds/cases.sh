#!/bin/bash
# Runs every case with one build's programs: cases.sh BUILD_DIR SIDE,
# COMPARE_DIR holding the inputs that run.sh made.
# Each case's stdout, stderr, status and files land in out-SIDE/CASE/.
B=$1; SIDE=$2
H=${COMPARE_DIR:?}; R=$H/run; O=$H/out-$SIDE
# The programs by name, wherever the build puts them.
program() { find "$B" -name "$1" -type f -perm -u+x -not -path '*/CMakeFiles/*' | awk '{ print length(), $0 }' | sort -n | head -1 | cut -d' ' -f2-; }
DAT=$(program kestrin-dat); CAP=$(program kestrin-capture); BLEND=$(program kestrin-blend); X11=$(program kestrin-x11)
rm -rf "$O"; mkdir -p "$O"
# The inputs from the source tree are run.sh's copy from BEFORE_SRC, at one
# path for both sides, so both read the same bytes and messages name the same files.
S=$H/src
n=0
# run CASE CMD...: in a fresh $R, the command's outputs then moved to out-SIDE/CASE
run() {
    local name=$1; shift
    rm -rf "$R"; mkdir -p "$R/w"
    (cd "$R/w" && "$@" > "$R/stdout" 2> "$R/stderr"; echo $? > "$R/status")
    mv "$R" "$O/$name"; n=$((n+1))
}
prod() { rm -rf "$H/prod"; cp -r "$1" "$H/prod"; }

# The bundled production.
prod "$S/production"
for sc in 1 2 3 4 5 6 7; do run cap_scene$sc $CAP -C $H/prod --scene $sc --frames 40 --every 13 --out $R/w/f --wav $R/w/a.wav; done
run cap_start $CAP -C $H/prod --frames 200 --every 25 --out $R/w/f --wav $R/w/a.wav --sheet $R/w/sheet.png
run cap_order $CAP -C $H/prod --order 5 --frames 30 --every 10 --out $R/w/f
run cap_keys $CAP -C $H/prod --frames 60 --every 20 --keys 10:32,30:27 --out $R/w/f
run cap_graph $CAP -C $H/prod --frames 2 --graph 1 $R/w/g.html
run cap_video $CAP -C $H/prod --frames 20 --video $R/w/v.mkv
# The container holds ffmpeg's muxing details; its decoded frames and samples are what is compared.
ffmpeg -v error -i $O/cap_video/w/v.mkv -f framemd5 $O/cap_video/framemd5.txt && rm $O/cap_video/w/v.mkv
run dat_check_prod $DAT check $H/prod/nivale.dat $H/prod/nivale.plg
run dat_list_prod $DAT list $H/prod/nivale.dat
run dat_extract_prod $DAT extract $H/prod/nivale.dat -C $R/w
run dat_graph_prod $DAT graph --out $R/w/g $H/prod/nivale.plg
run dat_graph_dot $DAT graph --dot -o $R/w/g.dot $H/prod/nivale.plg
for e in $($DAT list $H/prod/nivale.dat | awk '$1 ~ /\.png$/ {print $1}' | head -6); do
    run dat_decode_$e $DAT decode --pal pal0 $H/prod/nivale.dat $e $R/w/d.png
    run dat_decode_grey_$e $DAT decode $H/prod/nivale.dat $e $R/w/d.png
done
run dat_create $DAT create $R/w/new.dat $H/archives/good.dat $S/production/nivale.plg $S/README.md

# The broken productions of tests/support/broken_productions.cpp.
for d in $H/fixtures/[0-9]*; do
    k=$(basename $d); prod $d
    run broken${k}_check $DAT check $H/prod/nivale.dat $H/prod/nivale.plg
    run broken${k}_capture $CAP -C $H/prod --frames 12 --every 4 --out $R/w/f --wav $R/w/a.wav
    run broken${k}_unchecked $CAP -C $H/prod --unchecked --frames 12 --every 4 --out $R/w/f
done

# Key parameters and include chains.
for d in $H/scripts/*; do
    k=$(basename $d); prod $d
    run script_${k}_check $DAT check $H/prod/nivale.dat $H/prod/nivale.plg
    run script_${k}_capture $CAP -C $H/prod --unchecked --frames 3 --out $R/w/f
    run script_${k}_graph $DAT graph --dot -o $R/w/g.dot $H/prod/nivale.plg
done

# Hand-made archives: the directory reader's edge cases, through the tools and the engine.
for a in $H/archives/*.dat; do
    k=$(basename $a .dat)
    run arch_${k}_list $DAT list $a
    run arch_${k}_check $DAT check $a
    run arch_${k}_extract $DAT extract $a -C $R/w
    run arch_${k}_decode $DAT decode $a pal0 $R/w/d.png
    prod "$S/production"; cp $a $H/prod/nivale.dat
    run arch_${k}_capture $CAP -C $H/prod --frames 3 --out $R/w/f
    run arch_${k}_unchecked $CAP -C $H/prod --unchecked --frames 3 --every 2 --out $R/w/f
    # The specified program itself meets the archive first; a show it plays is stopped after 3 s.
    run arch_${k}_x11 bash -c "cd $H/prod && XDG_RUNTIME_DIR=/tmp SDL_AUDIODRIVER=dummy xvfb-run -a timeout 3 $X11"
    run arch_${k}_check_script $DAT check $H/prod/nivale.dat $H/prod/nivale.plg
done

# kestrin-blend.
run blend_table $BLEND table $R/w/t.tab --first 3 --steps 9
run blend_disc $BLEND layer $R/w/d.png --disc 37
run blend_ring $BLEND layer $R/w/r.png --ring 40 5
run blend_box $BLEND layer $R/w/b.png --box 13 7
run blend_from $BLEND layer $R/w/f.png --from $S/production/contact-sheet.png
run blend_bad $BLEND layer $R/w/z.png --disc 0
prod "$S/production"; $DAT extract $H/prod/nivale.dat -C $H/prod >/dev/null 2>&1
for an in dancer spinner; do run blend_show_$an $BLEND show $H/prod/$an; done
printf 'table figure\nlayer torso 1\nkey 0 0 0\nkey 4 2 16\nlayer head 2\nkey 1 1 0\nkey 3 3 200\n' > $H/desc.txt
run blend_anim $BLEND anim $R/w/a.ani $H/desc.txt
run blend_anim_bad $BLEND anim $R/w/a.ani $S/README.md
echo "$SIDE: $n cases"
