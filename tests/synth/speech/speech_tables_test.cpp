// The expanded frame table against the reference table in data/, and the
// phoneme table's shape.
#include "synth/speech/speech_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/fs_path.h"
#endif

namespace {

// Rows "| frame | v0 | ... | v18 |" of a markdown table; header and rule rows
// skipped. The path is UTF-8.
std::vector<std::vector<int>> read_reference(const std::string& path) {
#ifdef _WIN32
    std::ifstream in(fs_path_from_utf8(path));  // the narrow streams take ANSI there
#else
    std::ifstream in(path);  // the browser's C++ library has no filesystem paths
#endif
    std::vector<std::vector<int>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line[0] != '|' || !std::isdigit(static_cast<unsigned char>(line[2])))
            continue;
        for (char& c : line)
            if (c == '|') c = ' ';
        std::istringstream fields(line);
        std::vector<int> row;
        int v;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

TEST(SpeechTables, ExpandedFramesEqualReferenceTable) {
    const std::string path = SPEECH_FRAME_TABLE;
    const auto rows = read_reference(path);
    ASSERT_EQ(rows.size(), static_cast<size_t>(SPEECH_FRAME_COUNT)) << "reading " << path;
    SpeechFrame frames[SPEECH_FRAME_COUNT];
    speech_expand_frames(frames);
    for (int f = 0; f < SPEECH_FRAME_COUNT; ++f) {
        ASSERT_EQ(rows[f].size(), static_cast<size_t>(SPEECH_FRAME_COLUMNS + 1));
        ASSERT_EQ(rows[f][0], f);
        for (int c = 0; c < SPEECH_FRAME_COLUMNS; ++c) {
            EXPECT_EQ(frames[f][c], rows[f][c + 1]) << "frame " << f << " column " << c;
        }
    }
}

TEST(SpeechTables, CompactFormIsScalesAndOneRunningSum) {
    const int scales[SPEECH_FRAME_COLUMNS] = {10, 10, 20, 10, 20, 10, 10, 1, 1, 1,
                                              1,  1,  1,  1,  1,  1,  1,  1, 1};
    for (int c = 0; c < SPEECH_FRAME_COLUMNS; ++c) EXPECT_EQ(speech_frame_scales[c], scales[c]);
    // The sum does not restart at a column: the first delta of column 1 (B1 of
    // frame 0, 60 / 10) follows F1 of frame 68 (280 / 10).
    EXPECT_EQ(speech_frame_deltas[0], 49);
    EXPECT_EQ(speech_frame_deltas[SPEECH_FRAME_COUNT], 6 - 28);
}

TEST(SpeechTables, PhonemeEntries) {
    struct Case {
        int index;
        const char* name;
        int frames[4];
    };
    const Case cases[] = {
        {0, "sil", {50, -1, -1, -1}}, {4, "dh", {12, 51, 13, -1}}, {16, "aa", {4, -1, -1, -1}},
        {32, "h", {24, -1, -1, -1}},  {37, "d", {11, 14, 15, -1}}, {42, "s", {54, -1, -1, -1}},
        {50, "j", {29, 30, 51, 30}},  {51, " ", {18, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(speech_phonemes[c.index].name, c.name);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(speech_phonemes[c.index].frames[s], c.frames[s]);
    }
    // Every frame list is padded with -1 after its end and names valid frames.
    for (int p = 0; p < SPEECH_PHONEME_COUNT; ++p) {
        bool ended = false;
        for (int s = 0; s < 4; ++s) {
            const int f = speech_phonemes[p].frames[s];
            if (ended) {
                EXPECT_EQ(f, -1) << "phoneme " << p;
            }
            if (f < 0) {
                ended = true;
            } else {
                EXPECT_LT(f, SPEECH_FRAME_COUNT);
            }
        }
        EXPECT_GE(speech_phonemes[p].frames[0], 0);
    }
}

}  // namespace
