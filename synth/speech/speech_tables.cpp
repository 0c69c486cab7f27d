// Phoneme table and expansion of the compact frame table.
#include "synth/speech/speech_tables.h"

// Two-letter names come before the one-letter names they start with, so the
// first prefix match in table order is the longest one.
const SpeechPhoneme speech_phonemes[SPEECH_PHONEME_COUNT] = {
    {"sil", {50, -1, -1, -1}}, {"ng", {38, -1, -1, -1}}, {"th", {57, -1, -1, -1}},
    {"sh", {55, -1, -1, -1}},  {"dh", {12, 51, 13, -1}}, {"zh", {67, 51, 67, -1}},
    {"ch", {9, 10, -1, -1}},   {"ih", {25, -1, -1, -1}}, {"eh", {16, -1, -1, -1}},
    {"ae", {1, -1, -1, -1}},   {"ah", {60, -1, -1, -1}}, {"oh", {39, -1, -1, -1}},
    {"uh", {42, -1, -1, -1}},  {"ax", {0, -1, -1, -1}},  {"iy", {17, -1, -1, -1}},
    {"er", {19, -1, -1, -1}},  {"aa", {4, -1, -1, -1}},  {"ao", {5, -1, -1, -1}},
    {"uw", {61, -1, -1, -1}},  {"ey", {2, 25, -1, -1}},  {"ay", {28, 25, -1, -1}},
    {"oy", {41, 25, -1, -1}},  {"aw", {45, 46, -1, -1}}, {"ow", {40, 46, -1, -1}},
    {"ia", {26, 27, -1, -1}},  {"ea", {3, 27, -1, -1}},  {"ua", {43, 27, -1, -1}},
    {"ll", {35, -1, -1, -1}},  {"wh", {63, -1, -1, -1}}, {"ix", {0, -1, -1, -1}},
    {"el", {34, -1, -1, -1}},  {"rx", {53, -1, -1, -1}}, {"h", {24, -1, -1, -1}},
    {"p", {47, 48, 49, -1}},   {"t", {56, 58, 59, -1}},  {"k", {31, 32, 33, -1}},
    {"b", {6, 7, 8, -1}},      {"d", {11, 14, 15, -1}},  {"g", {21, 22, 23, -1}},
    {"m", {36, -1, -1, -1}},   {"n", {37, -1, -1, -1}},  {"f", {20, -1, -1, -1}},
    {"s", {54, -1, -1, -1}},   {"v", {62, 51, 62, -1}},  {"z", {66, 51, 68, -1}},
    {"l", {34, -1, -1, -1}},   {"r", {52, -1, -1, -1}},  {"w", {63, -1, -1, -1}},
    {"q", {51, -1, -1, -1}},   {"y", {65, -1, -1, -1}},  {"j", {29, 30, 51, 30}},
    {" ", {18, -1, -1, -1}},
};

// Rebuilds every frame value from the byte deltas, which run column by column with
// SPEECH_FRAME_COUNT per column; each is added to a running sum, and that sum times the column's
// scale is stored.
void speech_expand_frames(SpeechFrame* frames) {
    // Because the sum carries over, a column's first delta is relative to the previous column's
    // last raw value; with deltas 2 and 3 and scale 10, the stored values are 20 and 50.
    int running = 0;  // one sum through all columns, never restarted
    const int8_t* delta = speech_frame_deltas;
    for (int column = 0; column < SPEECH_FRAME_COLUMNS; ++column) {
        const int scale = speech_frame_scales[column];
        for (int frame = 0; frame < SPEECH_FRAME_COUNT; ++frame) {
            // The delta pointer advances once per stored value, so the frame loop has to stay
            // innermost to keep this reading order.
            running += *delta++;
            // The scale applies to the sum rather than to each delta, so it sets the step size of
            // the whole column.
            frames[frame][column] = static_cast<int16_t>(running * scale);
        }
    }
}
