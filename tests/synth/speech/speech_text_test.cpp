// Reading phonemes from a text: digits, longest table-order match, any byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "synth/speech/speech.h"

namespace {

// Reads a whole text, returning the phoneme indices (and multipliers).
std::vector<int> read_all(const char* text, std::vector<int>* multipliers = nullptr) {
    std::vector<int> out;
    const char* p = text;
    while (*p != '\0') {
        // Both outputs start at -1, so a call that leaves either one unset shows up as -1 in the
        // compared vectors.
        int32_t phoneme = -1, mult = -1;
        const char* next = speech_read_phoneme(p, &phoneme, &mult);
        // Each call must consume at least one byte, or this loop would never end; it must also
        // stop at or before the NUL, so the next *p read stays inside the text.
        EXPECT_GT(next, p);
        EXPECT_LE(next, text + std::strlen(text));
        out.push_back(phoneme);
        if (multipliers) multipliers->push_back(mult);
        p = next;
    }
    return out;
}

TEST(SpeechText, ReadsPhonemes) {
    struct Case {
        const char* text;
        std::vector<int> phonemes;
    };
    const Case cases[] = {
        {"dh", {4}},
        {"d h", {37, 51, 32}},
        {"AA", {16}},
        {"aa", {16}},
        {"aA", {16}},
        {"sil", {0}},
        {"si", {42, 51}},  // no name is the single letter
                           // "i"
        {"ng", {1}},
        {"n.g", {40, 51, 38}},
        {"jAH", {50, 10}},
        {"xyz", {51, 49, 44}},
        {"DHAX", {4, 13}},
    };
    // Matching ignores letter case ("AA", "aA" and "aa" all give 16), and a longer name wins ("dh"
    // gives 4, while "d h" gives 37, 51, 32).
    for (const Case& c : cases) EXPECT_EQ(read_all(c.text), c.phonemes) << c.text;
}

TEST(SpeechText, DigitsSetTheMultiplierOfTheNextPhoneme) {
    struct Case {
        const char* text;
        std::vector<int> phonemes, multipliers;
    };
    // "0s" gives multiplier 1 like no digits, leading zeros drop ("007s" gives 7), and the
    // multiplier applies only to the next phoneme ("4AHs" gives 4, then 1).
    const Case cases[] = {
        {"3s", {42}, {3}},          {"0s", {42}, {1}},   {"s", {42}, {1}},  {"12aa", {16}, {12}},
        {"4AHs", {10, 42}, {4, 1}}, {"007s", {42}, {7}}, {"2 ", {51}, {2}}, {"5!", {51}, {5}},
    };
    for (const Case& c : cases) {
        std::vector<int> mults;
        EXPECT_EQ(read_all(c.text, &mults), c.phonemes) << c.text;
        EXPECT_EQ(mults, c.multipliers) << c.text;
    }
}

TEST(SpeechText, DigitsAtTheEndDoNotConsumeTheTerminator) {
    // Exact-size heap copies, so a read past the NUL shows under the sanitizers.
    for (const char* text : {"3", "99", "0"}) {
        std::vector<char> buf(text, text + std::strlen(text) + 1);
        int32_t phoneme = -1, mult = -1;
        const char* next = speech_read_phoneme(buf.data(), &phoneme, &mult);
        // A text of digits only stops on the NUL itself, whose address is buf.data() + size - 1,
        // and yields the silence phoneme.
        EXPECT_EQ(next, buf.data() + buf.size() - 1) << text;
        EXPECT_EQ(phoneme, SPEECH_SILENCE_PHONEME);
    }
}

TEST(SpeechText, HugeDigitRunIsClamped) {
    int32_t phoneme = -1, mult = -1;
    // Twenty nines exceed any 32-bit value; the multiplier must still land in [1, 1000000], and
    // the "s" after the digits must still be read.
    speech_read_phoneme("99999999999999999999s", &phoneme, &mult);
    EXPECT_EQ(phoneme, 42);
    EXPECT_GE(mult, 1);
    EXPECT_LE(mult, 1000000);
}

TEST(SpeechText, EveryByteIsOneCharacterOrAName) {
    // Bytes from 128 up (negative as char) never match a name and are consumed alone.
    for (int b = 1; b < 256; ++b) {
        // The trailing 'a' lets a two-letter name starting with byte b match, so one or two bytes
        // may be consumed.
        const char text[3] = {static_cast<char>(b), 'a', '\0'};
        int32_t phoneme = -1, mult = -1;
        const char* next = speech_read_phoneme(text, &phoneme, &mult);
        ASSERT_GE(next, text + 1) << b;
        ASSERT_LE(next, text + 2) << b;
        if (b >= 128) {
            EXPECT_EQ(phoneme, SPEECH_SILENCE_PHONEME) << b;
            EXPECT_EQ(next, text + 1) << b;
        }
    }
}

}  // namespace
