// The game's command line: a table of good and bad command lines.
#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table: the arguments after the program name, the action expected, the options
// checked only when that action is run, and a piece the printed text must contain.
struct Case {
    std::vector<const char*> args;  // after the program name
    OptionsAction action;
    ShellOptions expected;  // compared when action is run
    const char* text;       // part of the printed text (help, version or error)
};

// Puts "vaulted" in front as argv[0], so options_parse sees the shape main gets; with no arguments
// argc is 1.
OptionsAction parse(const std::vector<const char*>& args, ShellOptions* options,
                    std::string* text) {
    std::vector<const char*> argv = {"vaulted"};
    argv.insert(argv.end(), args.begin(), args.end());
    return options_parse(static_cast<int>(argv.size()), argv.data(), options, text);
}

// Braced initialisation fills the first five members in declaration order, so this relies on
// fullscreen, mute, scale, record, replay coming first; every later member, vsync included, keeps
// its default.
ShellOptions with(bool fullscreen, bool mute, float scale, const char* record, const char* replay) {
    return ShellOptions{fullscreen, mute, scale, record, replay};
}

// Only vsync is set, so these rows also expect the other five checked fields at their ShellOptions
// defaults.
ShellOptions with_vsync(Vsync vsync) {
    ShellOptions o;
    o.vsync = vsync;
    return o;
}

TEST(Options, TableOfCommandLines) {
    const auto run = OptionsAction::run;
    const auto ok = OptionsAction::exit_ok;
    const auto bad = OptionsAction::exit_usage;
    const ShellOptions plain{};
    // A row whose text is "" checks only the action, because find("") returns 0 on any string. The
    // --help rows repeat so that each one checks a different line of the help.
    const Case cases[] = {
        // No argument: the game as it always started.
        {{}, run, with(false, false, 1.0f, "", ""), ""},
        {{"--fullscreen", "--mute"}, run, with(true, true, 1.0f, "", ""), ""},
        {{"--scale", "0.5"}, run, with(false, false, 0.5f, "", ""), ""},
        {{"--scale=0.25"}, run, with(false, false, 0.25f, "", ""), ""},
        {{"--scale", "1"}, run, with(false, false, 1.0f, "", ""), ""},
        {{"--record", "a.dem", "--scale", "0.75"}, run, with(false, false, 0.75f, "a.dem", ""), ""},
        {{"--replay", "b.dem", "--fullscreen"}, run, with(true, false, 1.0f, "", "b.dem"), ""},
        {{"--vsync", "on"}, run, with_vsync(Vsync::on), ""},
        {{"--vsync", "off"}, run, with_vsync(Vsync::off), ""},
        {{"--vsync=adaptive"}, run, with_vsync(Vsync::adaptive), ""},
        {{"--help"}, ok, plain, "--replay FILE"},
        {{"--help"}, ok, plain, "--write-settings"},
        {{"--help"}, ok, plain, "--vsync on|off|adaptive"},
        {{"-h"}, ok, plain, "--scale F"},
        {{"--version"}, ok, plain, "vaulted "},
        // Bad: each names what is wrong and shows the usage line.
        {{"--scale", "0.2"}, bad, plain, "0.25 to 1"},
        {{"--scale", "1.01"}, bad, plain, "0.25 to 1"},
        {{"--scale", "nan"}, bad, plain, "0.25 to 1"},
        {{"--scale", "half"}, bad, plain, "0.25 to 1"},
        {{"--scale"}, bad, plain, "--scale"},
        {{"--record"}, bad, plain, "--record"},
        {{"--replay", ""}, bad, plain, "file name"},
        {{"--record", "a.dem", "--replay", "b.dem"}, bad, plain, "excludes"},
        {{"--frobnicate"}, bad, plain, "--frobnicate"},
        {{"game.dem"}, bad, plain, "game.dem"},
        {{"--fps", "0"}, bad, plain, "--fps"},
        {{"--fps", "1001"}, bad, plain, "--fps"},
        {{"--fps", "sixty"}, bad, plain, "--fps"},
        {{"--scale", "Auto"}, bad, plain, "auto or a number"},
        {{"--vsync", "yes"}, bad, plain, "takes on, off or adaptive, not 'yes'"},
        {{"--vsync", "On"}, bad, plain, "takes on, off or adaptive"},
        {{"--vsync", ""}, bad, plain, "takes on, off or adaptive"},
        {{"--vsync"}, bad, plain, "--vsync"},
        {{"--vsync", "on", "--vsync", "off"}, bad, plain, "--vsync"},
    };
    for (const Case& c : cases) {
        std::string line;
        // Joins the arguments for failure messages: {"--scale", "0.5"} gives "--scale 0.5 ".
        for (const char* a : c.args) line += std::string(a) + " ";
        // A fresh options and text for each row, so nothing from the row before can make this one
        // pass.
        ShellOptions options;
        std::string text;
        const OptionsAction action = parse(c.args, &options, &text);
        EXPECT_EQ(action, c.action) << line << "\n" << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << line << "\n" << text;
        // Every usage error must also show the usage line, whatever piece the row names.
        if (action == OptionsAction::exit_usage) {
            EXPECT_NE(text.find(kUsageLine), std::string::npos) << line;
        }
        // Fields are compared only when both sides say run, so a wrong action is reported once
        // above and not followed by field mismatches.
        if (action == OptionsAction::run && c.action == OptionsAction::run) {
            EXPECT_EQ(options.fullscreen, c.expected.fullscreen) << line;
            EXPECT_EQ(options.mute, c.expected.mute) << line;
            // Exact float equality holds because every scale the table expects (1, 0.5, 0.25,
            // 0.75) is exact in binary.
            EXPECT_EQ(options.scale, c.expected.scale) << line;
            EXPECT_EQ(options.record, c.expected.record) << line;
            EXPECT_EQ(options.replay, c.expected.replay) << line;
            EXPECT_EQ(options.vsync, c.expected.vsync) << line;
        }
    }
}

// What the parse leaves for the settings file to fill: which of --scale's
// forms was given, the frame rate and the request to write the file.
TEST(Options, ScaleAutoFpsAndWriteSettings) {
    ShellOptions o;
    std::string text;
    // With no arguments nothing is marked as given: scale_given false, fps 0 and no write request.
    ASSERT_EQ(parse({}, &o, &text), OptionsAction::run);
    EXPECT_FALSE(o.scale_given);
    EXPECT_EQ(o.fps, 0);
    EXPECT_FALSE(o.write_settings);

    // Reset before each parse so each group of checks sees only what that parse set.
    o = ShellOptions{};
    // "auto" marks scale as both given and auto. fps takes the number as written, 30.
    ASSERT_EQ(parse({"--scale", "auto", "--fps", "30"}, &o, &text), OptionsAction::run);
    EXPECT_TRUE(o.scale_given);
    EXPECT_TRUE(o.scale_auto);
    EXPECT_EQ(o.fps, 30);

    o = ShellOptions{};
    // A number marks scale as given but not auto and stores it.
    ASSERT_EQ(parse({"--scale", "0.5"}, &o, &text), OptionsAction::run);
    EXPECT_TRUE(o.scale_given);
    EXPECT_FALSE(o.scale_auto);
    EXPECT_EQ(o.scale, 0.5f);

    o = ShellOptions{};
    ASSERT_EQ(parse({"--write-settings"}, &o, &text), OptionsAction::run);
    EXPECT_TRUE(o.write_settings);
}

}  // namespace
