#include "platform/headless/headless.h"

#include <gtest/gtest.h>

// The scripted mouse offset is reported once, like a cursor that is re-centred
// after each read; an unreadable cursor reports nothing and re-centres nothing.
TEST(HeadlessInput, MouseOffsetIsConsumedByTheRecentre) {
    headless_input_reset();
    HeadlessInput in = headless_input();
    in.mouse_dx = 7;
    in.mouse_dy = -3;
    headless_set_input(in);

    int dx = 100, dy = 100;
    ASSERT_TRUE(platform_mouse_take_offset(&dx, &dy));
    EXPECT_EQ(dx, 7);
    EXPECT_EQ(dy, -3);
    ASSERT_TRUE(platform_mouse_take_offset(&dx, &dy));
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    in = headless_input();
    in.mouse_readable = false;
    in.mouse_dx = 5;
    headless_set_input(in);
    dx = dy = 42;
    EXPECT_FALSE(platform_mouse_take_offset(&dx, &dy));
    EXPECT_EQ(dx, 42);
    EXPECT_EQ(headless_recentre_count(), 2);
}

TEST(HeadlessInput, KeysAndClock) {
    headless_input_reset();
    EXPECT_FALSE(platform_key_down(Key::W));
    headless_set_key(Key::W, true);
    EXPECT_TRUE(platform_key_down(Key::W));
    EXPECT_FALSE(platform_key_down(Key::Count));
    EXPECT_TRUE(platform_window_foreground());

    headless_set_millis(0xFFFFFFFFu);
    platform_sleep_ms(2);
    EXPECT_EQ(platform_millis(), 1u);  // wraps modulo 2^32
}
