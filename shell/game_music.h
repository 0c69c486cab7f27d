// The music of the game: the song player on the embedded song, heard through
// the sound stream. A machine without a usable sound device runs silent.
#pragma once

// Opens the player on the embedded song at 44100 Hz with times in
// milliseconds, starts the sound stream with the player behind render_callback
// at STREAM_GAME_GAIN times volume (0 ... 1: 0 is silent, though the stream
// still runs), plays from 0, and hands the game its minute restart.
// driver_messages: the sound system's own diagnostics reach stderr too.
void game_music_start(float volume = 1.0f, bool driver_messages = false);

// Stops the sound stream, then closes the player.
void game_music_end();

// Restarts the song from its start (the game's restart at each whole minute),
// holding the stream's lock so that no render interleaves.
void game_music_restart();

// Stops the sound stream at once, from any thread, when the process is about
// to end without its teardown (the display went away). The player is left as
// it is: the main thread may still be inside a game frame.
void game_music_abandon();
