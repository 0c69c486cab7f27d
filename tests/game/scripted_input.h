// Pseudo-random player input for long runs: keys held for a while, mouse
// motion, the window now and then in the background, uneven frame times.
#pragma once

#include <cstdint>

#include "platform/headless/headless.h"

class ScriptedInput {
  public:
    explicit ScriptedInput(std::uint32_t seed) : state_(seed ? seed : 1) {}

    // Sets the headless input for the next frame and returns its elapsed time.
    std::int32_t next_frame() {
        HeadlessInput in = headless_input();
        for (int k = 0; k < static_cast<int>(Key::Count); ++k) {
            // F7 and C change the game a lot: flip them rarely.
            std::uint32_t odds = (k == static_cast<int>(Key::F7))  ? 400
                                 : (k == static_cast<int>(Key::C)) ? 600
                                                                   : 25;
            if (chance(odds)) in.keys[k] = !in.keys[k];
        }
        if (chance(200)) in.foreground = !in.foreground;
        if (!in.foreground && chance(20)) in.foreground = true;
        in.mouse_readable = !chance(50);
        in.mouse_dx = range(-40, 40);
        in.mouse_dy = range(-25, 25);
        headless_set_input(in);
        elapsed_ += range(0, 50);  // 0 and above the 30 ms step cap included
        return elapsed_;
    }

  private:
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    bool chance(std::uint32_t oneIn) { return next() % oneIn == 0; }
    int range(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1));
    }

    std::uint32_t state_;
    std::int32_t elapsed_ = 1;
};
