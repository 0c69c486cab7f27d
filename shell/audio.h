// The music of the game: the song player on the embedded song, heard through
// the sound stream. A machine without a usable sound device runs silent.
#pragma once

// Opens the player on the embedded song at 44100 Hz with times in
// milliseconds, starts the sound stream with the player behind render_callback
// at gain 0.2, plays from 0, and hands the game its minute restart.
void audio_start();

// Stops the sound stream, then closes the player.
void audio_end();

// Restarts the song from its start (the game's restart at each whole minute),
// holding the stream's lock so that no render interleaves.
void audio_restart_song();
