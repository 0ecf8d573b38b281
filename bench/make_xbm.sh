#!/bin/sh
# XBM pictures laid out as bitpane's writer lays them out (12 values a line),
# with a pattern that uses every hex digit.
#   make_xbm.sh NAME WIDTH HEIGHT        one picture on standard output
#   make_xbm.sh -n COUNT DIR WIDTH HEIGHT  DIR/i0000.xbm ..., each different
#   make_xbm.sh -l VALUES ...            VALUES a line in place of 12
count=0 dir= per_line=12
if [ "$1" = -l ]; then
    per_line=${2:?values a line}
    shift 2
fi
if [ "$1" = -n ]; then
    count=${2:?count} dir=${3:?directory}
    shift 3
    mkdir -p "$dir"
    name=
else
    name=${1:?name}
    shift
fi
width=${1:?width} height=${2:?height}
exec awk -v name="$name" -v w="$width" -v h="$height" -v count="$count" -v dir="$dir" \
    -v per_line="$per_line" '
function picture(id, seed, out,    bw, n, counter, x, y, v) {
    bw = int((w + 7) / 8)
    printf "#define %s_width %d\n#define %s_height %d\n", id, w, id, h > out
    printf "static char %s_bits[] = {\n   ", id > out
    n = bw * h
    counter = 0
    for (y = 0; y < h; y++) {
        for (x = 0; x < bw; x++) {
            v = (x * 37 + y * 11 + int(x * y / 7) + seed * 53) % 256
            printf "0x%02x%s", v, (--n == 0 ? "};" : ",") > out
            if (++counter >= per_line) { printf "\n   " > out; counter = 0 } else printf " " > out
        }
    }
    close(out)
}
BEGIN {
    if (count == 0) { picture(name, 0, "/dev/stdout"); exit }
    for (i = 0; i < count; i++) {
        id = sprintf("i%04d", i)
        picture(id, i, dir "/" id ".xbm")
    }
}'
