// The Windows game end to end under Wine: vaulted.exe, started from a folder
// whose name is not ASCII, runs in the virtual display with the capturing
// sound device of scripts/wine-session. The screen shows the frame (the
// crosshair ring in the middle of the client area), the device plays the song
// at the game's gain exactly as an offline render of the same song through
// the same player gives it, and closing the window ends the game with exit
// code 0.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/sound_stream.h"
#include "music/embedded_song.h"
#include "music/player.h"
#include "tests/win32/game_launch.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 720;
constexpr std::uint32_t kRingBytes = 65536;
constexpr std::uint32_t kBytesPerSecond = 44100 * 4;
constexpr std::uint32_t kSongSeconds = 3;  // of song to compare, after the ring
constexpr float kGain = 0.2f;

std::string windows_path(const char* path) {
    return path[0] == '/' ? std::string("Z:") + path : std::string(path);
}

long file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<long>(data.nFileSizeLow);
}

std::vector<std::int16_t> read_samples(const std::string& path) {
    std::vector<std::int16_t> samples;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::int16_t block[4096];
        std::size_t n = 0;
        while ((n = std::fread(block, sizeof block[0], 4096, f)) > 0)
            samples.insert(samples.end(), block, block + n);
        std::fclose(f);
    }
    return samples;
}

bool running(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

struct Pixel {
    int r, g, b;
};

// The game window's client area as the screen shows it, top row first.
std::vector<Pixel> grab_client(HWND window) {
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, kWidth, kHeight, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(4u * kWidth * kHeight);
    GetDIBits(memory, bitmap, 0, kHeight, bgra.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::vector<Pixel> pixels(std::size_t(kWidth) * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Pixel{bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]};
    return pixels;
}

Pixel at(const std::vector<Pixel>& image, int x, int y) {
    return image[std::size_t(y) * kWidth + x];
}

// The ring colour (0.3, 1.0, 0.15) in 8 bits is (76.5, 255, 38.25).
bool ring_colour(Pixel p) {
    return std::abs(p.r - 77) <= 2 && p.g >= 253 && std::abs(p.b - 38) <= 2;
}

// Pixels whose centres lie 6.5 pixels left, right, above and below the ring's
// centre (540, 360) counted from the lower left: inside |distance - 6| < 1.
// In rows from the top the centre row is 720 - 1 - 360 = 359.
bool shows_ring(const std::vector<Pixel>& image) {
    return ring_colour(at(image, 546, 359)) && ring_colour(at(image, 533, 359)) &&
           ring_colour(at(image, 540, 353)) && ring_colour(at(image, 540, 366)) &&
           !ring_colour(at(image, 540, 359));
}

std::size_t distinct_colours(const std::vector<Pixel>& image) {
    std::set<int> colours;
    for (const Pixel& p : image) colours.insert(p.r << 16 | p.g << 8 | p.b);
    return colours.size();
}

// The song from its start through the player, in the sound stream's chunk
// size, converted to 16 bits at the game's gain.
std::vector<std::int16_t> render_offline(std::uint32_t frames) {
    auto player = std::make_unique<SongPlayer>();
    player->time_unit = 1000;
    EXPECT_EQ(player_open(player.get(), embedded_song, embedded_song_size, 44100),
              SongError::kNone);
    player_play(player.get(), 0);
    std::vector<float> chunk(2 * 926);
    std::vector<std::int16_t> out(2 * std::size_t(frames));
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min<std::uint32_t>(926, frames - done);
        render_callback(player.get(), chunk.data(), n);
        convert_samples(out.data() + 2 * done, 4 * n, chunk.data(), kGain * 32768.0f);
        done += n;
    }
    return out;
}

std::size_t first_sound(const std::vector<std::int16_t>& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    return i;
}

TEST(WindowsGame, ShowsTheFramePlaysTheSongAndEndsOnClose) {
    const char* capture_env = std::getenv("VAULTED_CAPTURE");
    ASSERT_TRUE(capture_env && *capture_env) << "run inside scripts/wine-session";
    const std::string capture = windows_path(capture_env);
    std::remove(capture.c_str());

    // One rasteriser thread leaves a core for the music.
    SetEnvironmentVariableA("LP_NUM_THREADS", "1");
    const std::wstring folder = game_launch_folder(L"game");
    const std::wstring exe = game_launch_copy(VAULTED_EXE, folder);
    ASSERT_FALSE(exe.empty()) << "copying " << VAULTED_EXE;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(game_launch_start(exe, L"", &process)) << win32_utf8(exe.c_str());

    HWND window = nullptr;
    while (!window && running(process.hProcess)) {
        Sleep(100);
        window = FindWindowA("vaulted", nullptr);
    }
    ASSERT_NE(window, nullptr) << "the game ended before its window appeared";
    const DWORD opened = GetTickCount();

    // The ring of silence and a few seconds of song, and a frame on screen.
    // Waiting for the ring ends when the device has played 20 s more than the
    // song wanted: a frame that never shows is a failure, not a hang.
    const long wanted = kRingBytes + 2 * kSongSeconds * kBytesPerSecond;
    const long give_up = wanted + 20 * long(kBytesPerSecond);
    std::vector<Pixel> image;
    bool ring = false;
    while (running(process.hProcess) && (!ring || file_size(capture) < wanted) &&
           file_size(capture) < give_up) {
        Sleep(200);
        if (!ring) {
            image = grab_client(window);
            ring = shows_ring(image);
            if (ring)
                std::printf("first frame on screen %lu ms after the window\n",
                            GetTickCount() - opened);
        }
    }
    std::printf("song captured %lu ms after the window\n", GetTickCount() - opened);
    ASSERT_TRUE(running(process.hProcess)) << "the game ended by itself";
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(game_launch_wait(&process), 0u);
    std::filesystem::remove_all(folder);

    EXPECT_TRUE(ring) << "crosshair ring at the client centre";
    EXPECT_GT(distinct_colours(image), 100u) << "a drawn scene, not a blank window";

    const std::vector<std::int16_t> played = read_samples(capture);
    std::remove(capture.c_str());
    const std::size_t start = first_sound(played);
    ASSERT_GE(start, kRingBytes / 2) << "one ring of silence first";
    ASSERT_EQ(start % 2, 0u) << "the stream must start on a left sample";
    const std::size_t compare = kSongSeconds * 44100 * 2;
    ASSERT_GE(played.size() - start, compare);

    const std::vector<std::int16_t> expected = render_offline(kSongSeconds * 44100 + 44100);
    const std::size_t offset = first_sound(expected);
    ASSERT_LT(offset + compare, expected.size());
    std::size_t mismatches = 0;
    int worst = 0;
    for (std::size_t k = 0; k < compare; ++k) {
        const int d = std::abs(played[start + k] - expected[offset + k]);
        worst = std::max(worst, d);
        if (d != 0 && ++mismatches <= 5)
            ADD_FAILURE() << "sample " << k << ": " << played[start + k] << " vs "
                          << expected[offset + k];
    }
    EXPECT_EQ(mismatches, 0u) << "largest difference " << worst;
}

}  // namespace
