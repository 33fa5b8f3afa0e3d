// mahjong.h -- what the mahjong subsystem gives the host: its built-in rows. The rules live
// in engine.h (tiles, hands, evaluation, the wall) and game.h (the game's script variables).
#pragma once

// Adds the mahjong rows (mahjong/builtins.def) to the dispatcher's table.
void mahjong_install_builtins();
