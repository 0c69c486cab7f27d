// Event lists and project state into the CLAP plugin, its source built in and
// driven through clap_entry by the test host.
//
// Input:
//   1 byte                rate: kFuzzHighRates[b % 4], or 22050 when b & 4
//   1 byte                the state stream's largest read, b + 1 bytes
//   u16 n, n bytes        a state loaded before activation (a path in it is
//                         emptied: states naming files are the tests' part)
//   then blocks, each:    u16 frames (taken modulo 4097), u8 count, then count
//                         events: u8 length, that many bytes of the event as
//                         it lies in memory (header first); the event's
//                         storage is as large as its header's size says
//                         (at most 255 bytes), the rest zero.
// The seeds (MIDI notes and a program change; parameter changes around a
// note; CLAP note events) are byte-for-byte that layout, written by hand.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/plugin/clap_host.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool u8(std::uint32_t* v) {
        if (at + 1 > size) return false;
        *v = data[at++];
        return true;
    }
    bool u16(std::uint32_t* v) {
        if (at + 2 > size) return false;
        *v = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8;
        at += 2;
        return true;
    }
    const std::uint8_t* bytes(std::size_t n) {
        if (size - at < n) return nullptr;
        const std::uint8_t* p = data + at;
        at += n;
        return p;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::uint32_t rate_byte = 0, chunk = 0, state_size = 0;
    if (!in.u8(&rate_byte) || !in.u8(&chunk) || !in.u16(&state_size)) return 0;
    const std::uint8_t* state = in.bytes(state_size);
    if (!state) return 0;
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const char* id = factory->get_plugin_descriptor(factory, 0)->id;
    ClapInstance plugin(factory, id);
    if (!plugin.plugin) std::abort();
    if (state_size > 0) {
        std::vector<std::uint8_t> bytes(state, state + state_size);
        if (bytes.size() >= 12) std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
        plugin.load(bytes, chunk + 1);
    }
    const double rate = (rate_byte & 4) ? 22050 : kFuzzHighRates[rate_byte % 4];
    if (!plugin.activate(rate)) std::abort();
    std::uint32_t frames = 0, count = 0;
    while (in.u16(&frames) && in.u8(&count)) {
        frames %= kClapMaxBlock + 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t length = 0;
            if (!in.u8(&length)) break;
            const std::uint8_t* event = in.bytes(length);
            if (!event) break;
            alignas(8) std::uint8_t storage[256] = {};
            std::memcpy(storage, event, length);
            // The host's storage holds what the header says it does.
            auto* header = reinterpret_cast<clap_event_header_t*>(storage);
            header->size = std::min<std::uint32_t>(header->size, sizeof storage);
            plugin.events.add(storage,
                              std::max<std::size_t>({length, header->size, sizeof *header}));
        }
        if (!plugin.run(frames)) std::abort();
        fuzz_check_audio(plugin.left.data(), frames, "left");
        fuzz_check_audio(plugin.right.data(), frames, "right");
    }
    return 0;
}
