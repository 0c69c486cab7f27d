/*
 * Writes stereo WAV files as either 16-bit PCM or 32-bit float. wav_open writes a header that
 * counts zero frames. The write functions append little-endian samples in buffered chunks and add
 * to wav->frames. wav_close seeks back and rewrites the header with the final counts. Calls go
 * open, writes, then close, using the write function that matches the is_float given to open.
 */
#include "tools/songrender/wav.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kPcmHeader = 44;    // RIFF, fmt (16), data
// 58 is 12 bytes of RIFF, 26 of fmt, 12 of fact and 8 of data header; 44 is 12 + 24 + 8.
constexpr std::uint32_t kFloatHeader = 58;  // RIFF, fmt (18), fact, data

std::uint32_t bytes_per_frame(bool is_float) {
    return kChannels * (is_float ? 4 : 2);
}

// Stores the low byte first and advances the caller's pointer, so successive calls fill
// consecutive bytes.
void put16(std::uint8_t*& p, std::uint32_t v) {
    *p++ = std::uint8_t(v);
    *p++ = std::uint8_t(v >> 8);
}

void put32(std::uint8_t*& p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}

void put_tag(std::uint8_t*& p, const char* tag) {
    std::memcpy(p, tag, 4);
    p += 4;
}

// The header for a given number of frames; returns its size.
std::uint32_t header(std::uint8_t* out, std::uint32_t rate, bool is_float, std::uint64_t frames) {
    const std::uint32_t frame_bytes = bytes_per_frame(is_float);
    // For example, 1000 float frames give 8000 data bytes and a RIFF size of 58 - 8 + 8000 = 8050.
    const std::uint32_t data = std::uint32_t(frames * frame_bytes);
    const std::uint32_t size = is_float ? kFloatHeader : kPcmHeader;
    std::uint8_t* p = out;
    put_tag(p, "RIFF");
    put32(p, size - 8 + data);
    put_tag(p, "WAVE");
    put_tag(p, "fmt ");
    put32(p, is_float ? 18 : 16);
    put16(p, is_float ? kFormatFloat : kFormatPcm);
    put16(p, kChannels);
    put32(p, rate);
    // The byte rate, for example 44100 * 4 = 176400 for PCM at 44100 Hz.
    put32(p, rate * frame_bytes);
    put16(p, frame_bytes);
    put16(p, is_float ? 32 : 16);
    if (is_float) {
        put16(p, 0);  // no extension
        put_tag(p, "fact");
        put32(p, 4);
        put32(p, std::uint32_t(frames));
    }
    put_tag(p, "data");
    put32(p, data);
    return size;
}

bool write_header(WavWriter* wav) {
    // Sized for the larger header so either format fits.
    std::uint8_t bytes[kFloatHeader];
    const std::uint32_t size = header(bytes, wav->sample_rate, wav->is_float, wav->frames);
    return std::fwrite(bytes, 1, size, wav->file) == size;
}

}  // namespace

bool wav_open(WavWriter* wav, const char* path, std::uint32_t sample_rate, bool is_float) {
    wav->file = std::fopen(path, "wb");
    wav->sample_rate = sample_rate;
    wav->is_float = is_float;
    wav->frames = 0;
    if (!wav->file) return false;
    return write_header(wav);
}

bool wav_write_pcm16(WavWriter* wav, const std::int16_t* samples, std::uint32_t frames) {
    std::uint8_t bytes[4 * 1024];
    for (std::uint32_t done = 0; done < frames;) {
        // Each pass converts at most 1024 frames, which is 4096 bytes at 4 bytes per PCM frame.
        const std::uint32_t n = std::min<std::uint32_t>(frames - done, sizeof(bytes) / 4);
        std::uint8_t* p = bytes;
        for (std::uint32_t i = 0; i < 2 * n; ++i) put16(p, std::uint16_t(samples[2 * done + i]));
        if (std::fwrite(bytes, 4, n, wav->file) != n) return false;
        done += n;
    }
    wav->frames += frames;
    return true;
}

bool wav_write_float(WavWriter* wav, const float* samples, std::uint32_t frames) {
    std::uint8_t bytes[8 * 1024];
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min<std::uint32_t>(frames - done, sizeof(bytes) / 8);
        std::uint8_t* p = bytes;
        for (std::uint32_t i = 0; i < 2 * n; ++i) {
            std::uint32_t bits;
            // memcpy takes the float's raw bits, and put32 then stores them little-endian whatever
            // the host byte order.
            std::memcpy(&bits, &samples[2 * done + i], 4);
            put32(p, bits);
        }
        if (std::fwrite(bytes, 8, n, wav->file) != n) return false;
        done += n;
    }
    wav->frames += frames;
    return true;
}

bool wav_close(WavWriter* wav) {
    // Flushing before the seek pushes buffered samples out first. The file is closed even when the
    // header rewrite fails.
    bool ok =
        std::fflush(wav->file) == 0 && std::fseek(wav->file, 0, SEEK_SET) == 0 && write_header(wav);
    ok = std::fclose(wav->file) == 0 && ok;
    wav->file = nullptr;
    return ok;
}
