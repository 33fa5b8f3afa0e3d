// builtins.h -- the script sound functions (their catalogue rows are in sound/builtins.def).
#pragma once

// Entry points through which scripts control music, voices, sound slots and channels. They share
// one signature so that they can sit in the VM's table of built-ins: argc is the number of
// arguments given, and the values themselves are fetched from the VM. Results go back through the
// VM too, which is why all return void. They therefore need a running script call around them and
// are not ordinary functions for C++ callers.
void bi_music(int argc);
void bi_music_pair(int argc);
void bi_music_replace(int argc);
void bi_music_replace_pair(int argc);
void bi_music_stop(int argc);
void bi_music_vol(int argc);
void bi_music_fade(int argc);
void bi_music_fadeout(int argc);
// May block the script thread and be entered again for the same call, as the other wait functions
// may.
void bi_music_fadeout_wait(int argc);
void bi_music_stat(int argc);
void bi_music_wait(int argc);
void bi_music_pause(int argc);
void bi_music_resume(int argc);
void bi_music_freq(int argc);
void bi_music_clear_ended(int argc);
void bi_music_remember(int argc);
void bi_music_restore(int argc);
void bi_voice(int argc);
void bi_voice_direct(int argc);
void bi_voice_stop(int argc);
void bi_voice_vol(int argc);
void bi_voice_pan(int argc);
void bi_voice_fade(int argc);
void bi_voice_fadeout(int argc);
void bi_voice_stat(int argc);
void bi_voice_wait(int argc);
void bi_voice_get_fn(int argc);
void bi_voice_male_next(int argc);
void bi_voice_skip_next(int argc);
void bi_voice_ch(int argc);
void bi_voice_ch_stop(int argc);
void bi_voice_ch_vol(int argc);
void bi_voice_ch_pan(int argc);
void bi_voice_ch_fade(int argc);
void bi_voice_ch_fadeout(int argc);
void bi_voice_ch_stat(int argc);
void bi_voice_ch_wait(int argc);
void bi_voice_ch_get_fn(int argc);
void bi_sound_ch(int argc);
void bi_sound_ch_stop(int argc);
void bi_sound_ch_vol(int argc);
void bi_sound_ch_pan(int argc);
void bi_sound_ch_fade(int argc);
void bi_sound_ch_fadeout(int argc);
void bi_sound_ch_stat(int argc);
void bi_sound_ch_wait(int argc);
void bi_sound_ch_get_fn(int argc);
void bi_sound_keep_once(int argc);
void bi_voice_setup_names(int argc);
void bi_voice_setup_labels(int argc);
void bi_voice_setup_level(int argc);

// This list must match the one VELKIN_SOUND_SLOT defines: a name present only here compiles but
// fails to link once used. A new suffix must also avoid names declared above; "_ch" would turn
// sound into bi_sound_ch.
#define VELKIN_SOUND_SLOT_DECL(P)                                                                  \
    void bi_##P(int);                                                                              \
    void bi_##P##_pair(int);                                                                       \
    void bi_##P##_stop(int);                                                                       \
    void bi_##P##_vol(int);                                                                        \
    void bi_##P##_pan(int);                                                                        \
    void bi_##P##_fade(int);                                                                       \
    void bi_##P##_fadeout(int);                                                                    \
    void bi_##P##_stat(int);                                                                       \
    void bi_##P##_wait(int);                                                                       \
    void bi_##P##_get_fn(int);                                                                     \
    void bi_##P##_loop(int);
// Pasting gives, for example, bi_sound_stop here and bi_sound2_stop from the next line.
VELKIN_SOUND_SLOT_DECL(sound)
VELKIN_SOUND_SLOT_DECL(sound2)
VELKIN_SOUND_SLOT_DECL(sound3)
VELKIN_SOUND_SLOT_DECL(sound4)
#undef VELKIN_SOUND_SLOT_DECL
