// Shared set-up of the game tests: a fresh program state before each test.
#pragma once

#include <gtest/gtest.h>

#include "game/controls.h"
#include "game/frame.h"
#include "game/hooks.h"
#include "game/world.h"
#include "platform/headless/headless.h"

inline void fresh_game_state() {
    world_reset_defaults();
    headless_input_reset();
    game_set_draw_hook(nullptr);
    game_set_music_restart_hook(nullptr);
    game_set_controls(GameControls{});
}

// A test whose state starts as at program start (before the initial world).
class FreshGame : public ::testing::Test {
  protected:
    void SetUp() override { fresh_game_state(); }
    void TearDown() override { fresh_game_state(); }
};

// A test that starts from the initial world, as the renderer's start leaves it.
class InitialWorld : public FreshGame {
  protected:
    void SetUp() override {
        FreshGame::SetUp();
        game_init();
    }
};
