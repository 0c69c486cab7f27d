// Atom sequences into the LV2 plugin's run(), the plugin's source built in
// and driven through its descriptor with a host of fixed URIDs and a worker
// that runs the scheduled work after each block.
//
// Input:
//   1 byte                rate: kFuzzHighRates[b % 4], or 22050 when b & 4
//   then blocks, each:    u16 frames (taken modulo 2048), u16 n, n bytes: the
//                         control sequence's body (unit, pad, then events),
//                         handed over as the host would, its size n
// URIDs: 1 atom:Sequence, 2 midi:MidiEvent, 3 atom:Object, 4 patch:Set,
// 5 patch:Get, 6 patch:property, 7 patch:value, 8 atom:URID, 9 atom:Path,
// 10 the song property, 11 atom:Blank, 12 atom:Chunk; any other URI gets the
// next number. Song paths are only loaded from the target's own scratch
// folder (its files "a.bin", the game's song, and "b.toml", a broken source).
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "music/embedded_song.h"
#include "plugin/lv2/lv2_uris.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

const char* const kUris[] = {LV2_ATOM__Sequence, LV2_MIDI__MidiEvent, LV2_ATOM__Object,
                             LV2_PATCH__Set,     LV2_PATCH__Get,      LV2_PATCH__property,
                             LV2_PATCH__value,   LV2_ATOM__URID,      LV2_ATOM__Path,
                             VAULTED_LV2_SONG,   LV2_ATOM__Blank,     LV2_ATOM__Chunk};

std::vector<std::string> g_uris(std::begin(kUris), std::end(kUris));

LV2_URID map_uri(LV2_URID_Map_Handle, const char* uri) {
    for (std::size_t i = 0; i < g_uris.size(); ++i)
        if (g_uris[i] == uri) return LV2_URID(i + 1);
    g_uris.emplace_back(uri);
    return LV2_URID(g_uris.size());
}

std::string g_folder;

struct Queue {
    std::vector<std::vector<std::uint8_t>> items;
};
Queue g_requests;
Queue g_replies;

// Loads only from the scratch folder: a fuzzed path must not reach a FIFO or
// a device (the worker would wait on it).
bool allowed(const std::vector<std::uint8_t>& request) {
    const std::string bytes(request.begin(), request.end());
    const std::size_t at = bytes.find(g_folder);
    return at != std::string::npos && bytes.find("..", at) == std::string::npos;
}

LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle, uint32_t size, const void* data) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    g_requests.items.emplace_back(b, b + size);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status respond(LV2_Worker_Respond_Handle, uint32_t size, const void* data) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    g_replies.items.emplace_back(b, b + size);
    return LV2_WORKER_SUCCESS;
}

int log_vprintf(LV2_Log_Handle, LV2_URID, const char*, va_list) {
    return 0;
}
int log_printf(LV2_Log_Handle, LV2_URID, const char*, ...) {
    return 0;
}

void make_folder() {
    if (!g_folder.empty()) return;
    // A fixed name, so that seeds can name its files.
    g_folder = "/tmp/vaulted-fuzz-lv2";
    std::error_code made;
    std::filesystem::create_directories(g_folder, made);
    if (made) std::abort();
    std::FILE* f = std::fopen((g_folder + "/a.bin").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(embedded_song, 1, embedded_song_size, f);
    std::fclose(f);
    f = std::fopen((g_folder + "/b.toml").c_str(), "wb");
    if (!f) std::abort();
    std::fputs("[song]\ndivision = \n", f);
    std::fclose(f);
}

void deliver(LV2_Handle h, const LV2_Worker_Interface* worker) {
    auto replies = std::move(g_replies.items);
    g_replies.items.clear();
    for (const auto& reply : replies)
        worker->work_response(h, std::uint32_t(reply.size()), reply.data());
}

// The scheduled work; a load (kind 0, the request's first word) only from the
// scratch folder.
void do_work(LV2_Handle h, const LV2_Worker_Interface* worker) {
    auto requests = std::move(g_requests.items);
    g_requests.items.clear();
    for (const auto& request : requests) {
        std::uint32_t kind = 1;
        if (request.size() >= 4) std::memcpy(&kind, request.data(), 4);
        if (kind == 0 && !allowed(request)) continue;
        worker->work(h, respond, nullptr, std::uint32_t(request.size()), request.data());
    }
}

alignas(8) std::uint8_t g_control[1 << 16];
alignas(8) std::uint8_t g_notify[1 << 16];
float g_left[2048];
float g_right[2048];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    make_folder();
    FuzzReader in{data, size};
    const std::uint8_t r = in.byte();
    const double rate = (r & 4) ? 22050.0 : double(kFuzzHighRates[r % 4]);

    LV2_URID_Map map{nullptr, map_uri};
    LV2_Worker_Schedule schedule{nullptr, schedule_work};
    LV2_Log_Log log{nullptr, log_printf, log_vprintf};
    LV2_Feature map_f{LV2_URID__map, &map};
    LV2_Feature schedule_f{LV2_WORKER__schedule, &schedule};
    LV2_Feature log_f{LV2_LOG__log, &log};
    const LV2_Feature* features[] = {&map_f, &schedule_f, &log_f, nullptr};

    const LV2_Descriptor* d = lv2_descriptor(0);
    LV2_Handle h = d->instantiate(d, rate, "", features);
    if (!h) std::abort();
    const auto* worker =
        static_cast<const LV2_Worker_Interface*>(d->extension_data(LV2_WORKER__interface));
    d->connect_port(h, VAULTED_LV2_PORT_CONTROL, g_control);
    d->connect_port(h, VAULTED_LV2_PORT_NOTIFY, g_notify);
    d->connect_port(h, VAULTED_LV2_PORT_LEFT, g_left);
    d->connect_port(h, VAULTED_LV2_PORT_RIGHT, g_right);
    d->activate(h);
    int blocks = 0;
    while (in.left() > 0 && blocks++ < 24) {
        const std::uint32_t frames = in.u16() % 2048;
        const std::uint32_t n = std::min<std::uint32_t>(
            in.u16(), std::uint32_t(std::min<std::size_t>(in.left(), sizeof g_control - 8)));
        auto* seq = reinterpret_cast<LV2_Atom*>(g_control);
        seq->type = 1;
        seq->size = n;
        std::memcpy(g_control + 8, in.here(), n);
        in.pos += n;
        auto* notify = reinterpret_cast<LV2_Atom*>(g_notify);
        notify->type = 0;
        notify->size = sizeof g_notify - 8;
        deliver(h, worker);
        d->run(h, frames);
        fuzz_check_audio(g_left, frames, "left");
        fuzz_check_audio(g_right, frames, "right");
        do_work(h, worker);
    }
    // Every reply handed over and every song it replaced freed: nothing leaks.
    for (int round = 0; round < 4; ++round) {
        deliver(h, worker);
        do_work(h, worker);
    }
    d->deactivate(h);
    d->cleanup(h);
    return 0;
}
