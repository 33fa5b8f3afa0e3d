#!/usr/bin/env bash
# make-assets.sh -- makes the demo's pictures, music, sound effects, voices and movie into
# examples/demo/assets/ from Debian tools and the project's own:
#   pictures   demo-art (examples/demo/art) draws them as PNG; velkin-img makes the RCT
#              pictures, their RC8 masks, the difference pictures of the expressions and one
#              scrambled picture; ffmpeg makes one JPEG
#   music      sox plays short scores (below) on plucked strings, pads and basses
#   effects    sox
#   voices     espeak-ng speaks the characters' lines (Japanese in kana, and English); sox
#              encodes them as Ogg Vorbis (Aoi) and Microsoft ADPCM (Ren)
#   movie      demo-art draws the frames, ffmpeg makes an MPEG-1 file with a sox soundtrack
# The files are committed (a little over 1 MB); the build packs them into archives with
# velkin-arc (CMakeLists.txt). Run this after changing the art, the scores or the lines:
#   cmake --build build/release --target demo-art velkin-img
#   examples/demo/make-assets.sh build/release
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: make-assets.sh BUILD_DIR}" && pwd)
art=$build/examples/demo/demo-art
img=$build/tools/img/velkin-img
for tool in "$art" "$img"; do
    [ -x "$tool" ] || { echo "make-assets.sh: $tool is not built" >&2; exit 1; }
done
for tool in sox espeak-ng ffmpeg; do
    command -v $tool > /dev/null || { echo "make-assets.sh: $tool is missing (deps/debian-packages.txt)" >&2; exit 1; }
done
out=$here/assets
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out/data" "$out/stream" "$out/voice" "$out/movie" "$work/png" "$work/frames" "$work/snd"

# ---- pictures ----------------------------------------------------------------------------------
"$art" "$work/png"
p=$work/png
# Aoi: RCT pictures with RC8 masks; the expressions are difference pictures of the first
"$img" encode "$p/aoi_normal.png" "$out/data/aoi_normal.rct" > /dev/null
for face in normal smile surprise angry; do
    [ $face = normal ] || "$img" encode "$p/aoi_$face.png" "$out/data/aoi_$face.rct" --base "$p/aoi_normal.png" > /dev/null
    "$img" mask "$p/aoi_$face.png" "$out/data/aoi_${face}_.rc8" > /dev/null
done
# Ren: PNG with alpha
for face in normal smile surprise angry; do cp "$p/ren_$face.png" "$out/data/"; done
# backgrounds: RCT, a scrambled RCT, JPEG and PNG
"$img" encode "$p/room.png" "$out/data/room.rct" > /dev/null
"$img" encode "$p/felt.png" "$out/data/felt.rct" > /dev/null
printf 'velkin-demo\n' > "$work/password"
"$img" encode "$p/room_night.png" "$out/data/room_night.rct" --password-file "$work/password" > /dev/null
ffmpeg -loglevel error -y -i "$p/street.png" -q:v 3 "$out/data/street.jpg"
for f in title ending window namebox button smallbutton waitmark tile tileback; do cp "$p/$f.png" "$out/data/"; done

# ---- music ---------------------------------------------------------------------------------------
rate=44100
# A note name (C4, F#3, Bb2) as sox's semitones from A4.
semis() {
    local n=$1 base oct acc=0
    case ${n:0:1} in C) base=-9;; D) base=-7;; E) base=-5;; F) base=-4;; G) base=-2;; A) base=0;; B) base=2;; esac
    case ${n:1:1} in '#') acc=1; n=${n:0:1}${n:2};; b) acc=-1; n=${n:0:1}${n:2};; esac
    oct=${n:1}
    echo "%$((base + acc + (oct - 4) * 12))"
}
# voice OUT BPM WAVE GAIN "NOTE BEATS, NOTE+NOTE BEATS, r BEATS, ..."  (+ joins a chord)
voice() {
    local out=$1 bpm=$2 wave=$3 gain=$4 score=$5 parts=() i=0 ev notes beats dur
    IFS=',' read -ra events <<< "$score"
    for ev in "${events[@]}"; do
        read -r notes beats <<< "$ev"
        dur=$(awk "BEGIN { printf \"%.6f\", $beats * 60 / $bpm }")
        local f=$work/snd/$(basename "$out").$i.wav
        if [ "$notes" = r ]; then
            sox -n -r $rate -c 1 "$f" trim 0 "$dur"
        else
            local tones=() t
            IFS='+' read -ra tones <<< "$notes"
            local mix=()
            for t in "${tones[@]}"; do
                local g=$work/snd/$(basename "$out").$i.$t.wav
                sox -n -r $rate -c 1 "$g" synth "$dur" "$wave" "$(semis "$t")" fade 0.01 "$dur" "$(awk "BEGIN { printf \"%.6f\", $dur * 0.4 }")" gain "$gain"
                mix+=("$g")
            done
            if [ ${#mix[@]} -gt 1 ]; then sox -m "${mix[@]}" "$f"; else cp "${mix[0]}" "$f"; fi
        fi
        parts+=("$f")
        i=$((i + 1))
    done
    sox "${parts[@]}" "$out"
}
# mixdown OUT.wav PARTS...: stereo with a little room
mixdown() {
    local out=$1; shift
    sox -m "$@" -c 2 "$out" reverb 25 50 60 norm -4
}
ogg() { sox "$1" -C 3 "$2"; }

# the title: slow arpeggios over a pad
voice "$work/t_arp.wav" 84 pluck -8 "C4 0.5,E4 0.5,G4 0.5,B4 0.5,C5 1,G4 1, A3 0.5,C4 0.5,E4 0.5,G4 0.5,A4 1,E4 1, F3 0.5,A3 0.5,C4 0.5,E4 0.5,F4 1,C4 1, G3 0.5,B3 0.5,D4 0.5,F4 0.5,G4 1,D4 1"
voice "$work/t_pad.wav" 84 sine -18 "C3+G3+E4 4, A2+E3+C4 4, F2+C3+A3 4, G2+D3+B3 4"
mixdown "$work/title.wav" "$work/t_arp.wav" "$work/t_pad.wav"
ogg "$work/title.wav" "$out/stream/bgm_title.ogg"
# the morning: an opening of two bars that runs into the loop (one recording, cut at a sample)
voice "$work/d_mel.wav" 112 pluck -7 "E5 1,D5 0.5,C5 0.5,G4 2, r 4, C5 1,E5 1,G5 1,E5 1, F5 1,E5 0.5,D5 0.5,C5 2, A4 1,C5 1,F5 1,E5 1, D5 2,G4 2, C5 1,E5 1,D5 1,C5 1, D5 4"
voice "$work/d_bass.wav" 112 triangle -10 "C3 2,G2 2, C3 2,G2 2, C3 2,E3 2, F2 2,C3 2, F2 2,A2 2, G2 2,D3 2, C3 2,E3 2, G2 2,B2 2"
voice "$work/d_pad.wav" 112 sine -20 "C4+E4+G4 8, C4+E4+G4 4, F3+A3+C4 4, F3+A3+C4 4, G3+B3+D4 4, C4+E4+G4 4, G3+B3+D4 4"
sox -m "$work/d_mel.wav" "$work/d_bass.wav" "$work/d_pad.wav" -c 2 "$work/day.wav" norm -4
intro=$(( rate * 8 * 60 / 112 ))
sox "$work/day.wav" "$work/day_a.wav" trim 0 "${intro}s"
sox "$work/day.wav" "$work/day_b.wav" trim "${intro}s"
ogg "$work/day_a.wav" "$out/stream/bgm_day_a.ogg"
ogg "$work/day_b.wav" "$out/stream/bgm_day_b.ogg"
# the evening: A minor, slow
voice "$work/e_mel.wav" 72 pluck -8 "A4 1,C5 1,E5 2, D5 1,C5 1,B4 2, C5 1,A4 1,F4 2, G4 2,E4 2, A4 1,B4 1,C5 1,E5 1, D5 2,B4 2, C5 1,B4 1,A4 1,G#4 1, A4 4"
voice "$work/e_pad.wav" 72 sine -17 "A2+E3+C4 4, G2+D3+B3 4, F2+C3+A3 4, E2+B2+G#3 4, A2+E3+C4 4, G2+D3+B3 4, F2+C3+A3 4, E2+B2+G#3 4"
mixdown "$work/evening.wav" "$work/e_mel.wav" "$work/e_pad.wav"
ogg "$work/evening.wav" "$out/stream/bgm_evening.ogg"
# mahjong: a jaunty pentatonic tune
voice "$work/m_mel.wav" 132 square -19 "D5 0.5,E5 0.5,G5 1,A5 0.5,G5 0.5,E5 1, D5 0.5,B4 0.5,A4 1,B4 1,D5 1, E5 0.5,G5 0.5,A5 1,B5 0.5,A5 0.5,G5 1, E5 0.5,D5 0.5,B4 1,A4 2"
voice "$work/m_bass.wav" 132 pluck -8 "G2 1,D3 1,G2 1,D3 1, E2 1,B2 1,E2 1,B2 1, C3 1,G3 1,C3 1,G3 1, D3 1,A3 1,D3 1,A3 1"
mixdown "$work/mahjong.wav" "$work/m_mel.wav" "$work/m_bass.wav"
ogg "$work/mahjong.wav" "$out/stream/bgm_mahjong.ogg"
# the ending
voice "$work/n_mel.wav" 76 pluck -7 "A4 1,C5 1,F5 2, G5 1,F5 1,E5 2, D5 1,E5 1,G5 2, E5 1,C5 1,A4 2, F4 1,A4 1,C5 1,F5 1, G5 2,E5 2, C5 4"
voice "$work/n_pad.wav" 76 sine -17 "F2+C3+A3 4, G2+D3+B3 4, E2+B2+G3 4, A2+E3+C4 4, F2+C3+A3 4, G2+D3+B3 4, C3+G3+E4 4"
mixdown "$work/ending.wav" "$work/n_mel.wav" "$work/n_pad.wav"
ogg "$work/ending.wav" "$out/stream/bgm_ending.ogg"

# ---- sound effects -------------------------------------------------------------------------------
s=$out/stream
sox -n -r 22050 -c 1 -b 16 "$work/ding.wav" synth 1.2 sine 659 fade 0 1.2 1.1 gain -6
sox -n -r 22050 -c 1 -b 16 "$work/dong.wav" synth 1.6 sine 523 fade 0 1.6 1.5 gain -6
sox "$work/ding.wav" "$work/dong.wav" "$s/se_chime.wav" splice 1.0
sox -n -r 22050 -c 1 -b 16 "$s/se_click.wav" synth 0.04 sine 1400 fade 0 0.04 0.03 gain -10
sox -n -r 22050 -c 1 -b 16 "$work/up1.wav" synth 0.07 sine 880 gain -8
sox -n -r 22050 -c 1 -b 16 "$work/up2.wav" synth 0.14 sine 1320 fade 0 0.14 0.1 gain -8
sox "$work/up1.wav" "$work/up2.wav" "$s/se_decide.wav"
sox -n -r 22050 -c 1 -b 16 "$work/low.wav" synth 0.35 sine 55 fade 0 0.35 0.3
sox -n -r 22050 -c 1 -b 16 "$work/rum.wav" synth 0.35 brownnoise fade 0 0.35 0.3 gain -4
sox -m "$work/low.wav" "$work/rum.wav" "$s/se_thud.wav" norm -2
sox -n -r 22050 -c 1 -e ms-adpcm "$s/se_bell.wav" synth 2.0 square 880 tremolo 12 90 fade 0.05 2.0 0.3 gain -14
sox -n -r 22050 -c 1 -b 16 "$s/se_tile.wav" synth 0.05 whitenoise gain -8 highpass 2000 fade 0 0.05 0.04
sox -n -r 22050 -c 1 -b 16 "$work/tick.wav" synth 0.03 whitenoise gain -12 highpass 3000 fade 0 0.03 0.02
sox "$work/tick.wav" "$work/tick_pad.wav" pad 0 0.97
sox "$work/tick.wav" "$work/tock.wav" pitch -300
sox "$work/tock.wav" "$work/tock_pad.wav" pad 0 0.97
sox "$work/tick_pad.wav" "$work/tock_pad.wav" "$s/se_clock.wav"

# ---- voices --------------------------------------------------------------------------------------
# name|voice|pitch|text   (ja: Japanese read from kana; en: English)
while IFS='|' read -r name lang pitch text; do
    [ -n "$name" ] || continue
    espeak-ng -v "$lang" -p "$pitch" -s 150 -w "$work/$name.wav" "$text"
    case $name in
    v_aoi_*) sox "$work/$name.wav" -r 22050 -C 2 "$out/voice/$name.ogg" norm -2 ;;
    *) sox "$work/$name.wav" -r 22050 -e ms-adpcm "$out/voice/$name.wav" norm -2 ;;
    esac
done <<'LINES'
v_aoi_01|ja+f3|75|おはよう！ まだ ねてたの？
v_aoi_02|en-us+f3|75|Good morning! Don't tell me you just woke up.
v_aoi_03|ja+f3|75|きょうはね、 えきまで いっしょに きてほしいの。
v_aoi_04|ja+f3|85|れ、 れんくん！？ いつから そこに！
v_aoi_05|ja+f3|75|もう！ さいごの ひくらい、 ちゃんと みおくってよ。
v_aoi_06|ja+f3|70|きてくれて、 ありがとう。
v_aoi_07|ja+f3|75|なつやすみには、 また かえってくるね。
v_aoi_08|en-us+f3|75|See you in summer. Promise!
v_aoi_09|ja+f3|75|わたしは みてるね。 がんばって！
v_aoi_10|ja+f3|85|すごい すごい！ かっちゃった！
v_aoi_11|ja+f3|70|あーあ。 でも、 たのしかったね。
v_ren_01|ja+m3|35|よう。 あさから げんきだな、 おまえら。
v_ren_02|en-us+m3|35|Since the doorbell. Anyway, I have a better idea for tonight.
v_ren_03|ja+m3|35|さいごの よるなんだ。 さんにんで まあじゃんでも しようぜ。
v_ren_04|ja+m3|35|るーるは かんたん。 いっきょくだけ、 おれと さしで しょうぶだ。
v_ren_05|ja+m3|45|くそっ、 やられた！ つよく なったな。
v_ren_06|ja+m3|35|へへっ、 おれの かちだ。 しゅぎょうが たりないな。
v_ren_07|ja+m3|35|りゅうきょくか。 けっちゃくは、 なつやすみに もちこしだな。
LINES

# ---- the movie -----------------------------------------------------------------------------------
"$art" --movie "$work/frames"
sox -n -r 44100 -c 2 "$work/train.wav" synth 4 brownnoise lowpass 400 tremolo 3 40 fade 0.8 4 1.2 gain -6
ffmpeg -loglevel error -y -framerate 12 -i "$work/frames/frame_%03d.png" -i "$work/train.wav" \
    -vf scale=320:240 -r 24 -c:v mpeg1video -q:v 5 -c:a mp2 -b:a 96k -shortest "$out/movie/train.mpg"

du -sh "$out"
