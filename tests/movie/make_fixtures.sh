#!/bin/sh
# make_fixtures.sh FFMPEG OUTDIR -- the test movies: two seconds of ten coloured stretches of
# 200 ms each (25 pictures a second, 64 x 48) with a 440 Hz tone that sounds in the even
# stretches and is silent in the odd ones, in the common formats; a movie without sound; one
# whose picture codec is unknown.
set -e
ffmpeg="$1"
out="$2"
mkdir -p "$out"
colours="0xFF0000 0x00FF00 0x0000FF 0xFFFF00 0x00FFFF 0xFF00FF 0xFFFFFF 0x808080 0xFF8000 0x008000"
graph=""
inputs=""
i=0
for c in $colours; do
    graph="${graph}color=c=${c}:s=64x48:r=25:d=0.2[c$i];"
    inputs="${inputs}[c$i]"
    i=$((i + 1))
done
graph="${graph}${inputs}concat=n=10:v=1:a=0,format=yuv420p[out0]"
tone="aevalsrc=if(lt(mod(t\,0.4)\,0.2)\,0.5*sin(2*PI*440*t)\,0):s=44100:c=stereo:d=2"
make() {   # name, then the codec options
    name="$1"
    shift
    "$ffmpeg" -nostdin -loglevel error -y -f lavfi -i "$graph" -f lavfi -i "$tone" -map 0:v -map 1:a? "$@" "$out/$name.tmp.${name##*.}"
    mv "$out/$name.tmp.${name##*.}" "$out/$name"
}
make h264_aac.mp4 -c:v libx264 -preset veryfast -g 25 -c:a aac -b:a 128k
make mpeg1_mp3.mpg -c:v mpeg1video -q:v 2 -c:a libmp3lame -b:a 128k
make mpeg2_pcm.avi -c:v mpeg2video -q:v 2 -c:a pcm_s16le
make vp8_vorbis.webm -c:v libvpx -b:v 500k -c:a libvorbis
make vp9_vorbis.webm -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 500k -c:a libvorbis
make theora_vorbis.ogv -c:v libtheora -q:v 8 -c:a libvorbis
make silent.mp4 -c:v libx264 -preset veryfast -g 25 -an
make unknown_codec.avi -c:v mpeg4 -vtag ZZZZ -strict -2 -an
# Thirty seconds of a small picture with sound, for runs that must end inside a movie.
"$ffmpeg" -nostdin -loglevel error -y -f lavfi -i "color=c=0x2040C0:s=32x24:r=5:d=30" -f lavfi -i "sine=f=330:d=30" \
    -c:v libx264 -preset veryfast -c:a aac -b:a 64k "$out/long.tmp.mp4"
mv "$out/long.tmp.mp4" "$out/long.mp4"
