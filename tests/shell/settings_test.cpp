// The settings file: a table of files and the settings and messages they
// give, the command line over the file, and the written defaults.
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs_path.h"
#include "platform/key_codes.h"
#include "shell/options.h"

namespace {

// Only a label for messages: settings_parse is handed it as the file name, so every expected
// message starts "cfg/settings.toml:<line>:", and nothing is read from this path.
const std::string kPath = "cfg/settings.toml";

// Starts from a default-constructed Settings, so any field the text leaves out or that
// settings_parse rejects stays at its default; whatever settings_parse reports goes to messages.
Settings parse(const std::string& text, std::string* messages) {
    Settings s;
    settings_parse(text, kPath, &s, messages);
    return s;
}

// Indexes the keys array by the enumerator's integer value, so the Key order decides which slot
// each action lives in.
int key(const Settings& s, Key k) {
    return s.keys[static_cast<int>(k)];
}

// Checks seven non-key fields against their defaults; keys are left to each test because several
// tests deliberately change one binding. The what text tags failures so a loop's case can be told
// apart.
void expect_defaults_except_keys(const Settings& s, const std::string& what) {
    EXPECT_EQ(s.look_sensitivity, 1.0f) << what;
    EXPECT_FALSE(s.invert_look) << what;
    EXPECT_EQ(s.music_volume, 1.0f) << what;
    EXPECT_FALSE(s.fullscreen) << what;
    EXPECT_FALSE(s.scale_auto) << what;
    EXPECT_EQ(s.scale, 1.0f) << what;
    EXPECT_EQ(s.vsync, Vsync::driver) << what;
}

// A default Settings already holds key codes, with no file read: for example F7 is 0x76 and Space
// is 0x20, as the arrays pair them.
TEST(Settings, DefaultsAreTheGamesOwnKeys) {
    const Settings s;
    const Key keys[] = {Key::F7, Key::W, Key::Space, Key::Digit1, Key::Shift, Key::MouseLeft};
    const int codes[] = {0x76, 'W', 0x20, '1', 0x10, 0x01};
    // Six is the length of both arrays; the index is streamed so a failure names the pair.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(key(s, keys[i]), codes[i]) << i;
    expect_defaults_except_keys(s, "no file");
}

// The [keys] table maps action names to key names: jump, fire, fly and forward land in the Space,
// MouseLeft, F7 and W slots. Key names are not case-sensitive ("j" gives 'J', "f12" gives 0x7B),
// and the integer 2 is accepted as a number.
TEST(Settings, GoodFileSetsEveryKind) {
    std::string messages;
    const Settings s = parse(
        "mouse_sensitivity = 2\n"
        "invert_look = true\n"
        "music_volume = 0.0\n"
        "fullscreen = true\n"
        "scale = 0.5\n"
        "vsync = \"adaptive\"\n"
        "[keys]\n"
        "jump = \"j\"\n"
        "fire = \"MouseRight\"\n"
        "fly = \"f12\"\n"
        "forward = \"Up\"\n",
        &messages);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(s.look_sensitivity, 2.0f);
    EXPECT_TRUE(s.invert_look);
    EXPECT_EQ(s.music_volume, 0.0f);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.scale, 0.5f);
    // A numeric scale leaves scale_auto false; only the string "auto" sets it.
    EXPECT_FALSE(s.scale_auto);
    EXPECT_EQ(s.vsync, Vsync::adaptive);
    EXPECT_EQ(key(s, Key::Space), 'J');
    EXPECT_EQ(key(s, Key::MouseLeft), 0x02);
    EXPECT_EQ(key(s, Key::F7), 0x7B);
    EXPECT_EQ(key(s, Key::W), 0x26);
    // An action absent from [keys] keeps its default code.
    EXPECT_EQ(key(s, Key::S), 'S');  // not named: default

    // messages is reused here, so the empty checks also show that these valid values add nothing
    // to it.
    const Settings a = parse("scale = \"auto\"\n", &messages);
    EXPECT_TRUE(a.scale_auto);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(parse("vsync = \"on\"\n", &messages).vsync, Vsync::on);
    EXPECT_EQ(parse("vsync = \"off\"\n", &messages).vsync, Vsync::off);
    EXPECT_EQ(messages, "");
}

// Each bad entry: one line naming file, line and key, and that key's default;
// the good entries around it still count.
TEST(Settings, BadEntriesGetOneLineAndTheirDefault) {
    // line is written as the file's second line; message is a substring to find, given in full for
    // some cases and shortened for others.
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"mouse_sensitivty = 2", "cfg/settings.toml:2: mouse_sensitivty: no such setting; ignored"},
        {"mouse_sensitivity = \"fast\"",
         "cfg/settings.toml:2: mouse_sensitivity: must be a number from 0.1 to 10, not a string; "
         "using the default 1"},
        {"mouse_sensitivity = 50",
         "cfg/settings.toml:2: mouse_sensitivity: must be a number from 0.1 to 10, not 50; using "
         "the default 1"},
        {"mouse_sensitivity = nan", "mouse_sensitivity: must be a number from 0.1 to 10, not nan"},
        {"mouse_sensitivity = 0", "not 0; using the default 1"},
        {"music_volume = -0.5", "cfg/settings.toml:2: music_volume: must be a number from 0 to 1"},
        {"music_volume = 1.5", "music_volume: must be a number from 0 to 1, not 1.5"},
        {"invert_look = 1",
         "invert_look: must be true or false, not a number; using the default false"},
        {"fullscreen = \"yes\"", "fullscreen: must be true or false, not a string"},
        {"scale = 0.1", "scale: must be a number from 0.25 to 1, not 0.1; using the default 1"},
        {"scale = \"fast\"", "scale: must be \"auto\" or a number from 0.25 to 1, not \"fast\""},
        {"scale = [1]", "scale: must be a number from 0.25 to 1, not an array"},
        {"vsync = \"fast\"",
         "cfg/settings.toml:2: vsync: must be \"on\", \"off\" or \"adaptive\", not \"fast\"; "
         "leaving it to the graphics driver"},
        {"vsync = true", "vsync: must be \"on\", \"off\" or \"adaptive\", not true or false;"},
        {"vsync = \"ON\"", "vsync: must be \"on\", \"off\" or \"adaptive\", not \"ON\""},
        {"keys = 3",
         "cfg/settings.toml:2: keys: must be a table of actions, not a number; using the "
         "default keys"},
    };
    for (const Case& c : cases) {
        // A good entry after the bad one, in the [keys] table unless that is
        // the bad one.
        const bool keys_case = std::string(c.line).rfind("keys", 0) == 0;
        // When the bad entry is keys itself, the [keys] table is rejected, so the good entry must
        // be a top-level one; otherwise jump inside [keys] proves a table after the bad line is
        // still read.
        const std::string good = keys_case ? "music_volume = 0.5\n" : "[keys]\njump = \"J\"\n";
        std::string messages;
        const std::string text = std::string("# first line\n") + c.line + "\n" + good;
        Settings s = parse(text, &messages);
        // find rather than equality, so the shortened messages in the table still match.
        EXPECT_NE(messages.find(c.message), std::string::npos)
            << c.line << "\n"
            << messages << "wanted: " << c.message;
        // Exactly one newline means the bad entry produced one message line and the good entry
        // produced none.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        // music_volume 0.5 shows the good entry counted; it is then put back to 1 so the shared
        // default check passes, and Space stays 0x20 because the whole keys entry was rejected.
        if (keys_case) {
            EXPECT_EQ(s.music_volume, 0.5f) << c.line;
            s.music_volume = 1.0f;
            EXPECT_EQ(key(s, Key::Space), 0x20) << c.line;
        } else {
            // 'J' shows the good [keys] entry after the bad line was applied.
            EXPECT_EQ(key(s, Key::Space), 'J') << c.line;
        }
        expect_defaults_except_keys(s, c.line);
    }
}

TEST(Settings, BadKeysKeepTheirDefaults) {
    std::string messages;
    const Settings s = parse(
        "[keys]\n"
        "jump = \"J\"\n"
        "dance = \"K\"\n"
        "fire = \"Mouse4\"\n"
        "fly = 7\n"
        "forward = \"F13\"\n",
        &messages);
    EXPECT_EQ(key(s, Key::Space), 'J');
    EXPECT_EQ(key(s, Key::MouseLeft), 0x01);
    EXPECT_EQ(key(s, Key::F7), 0x76);
    EXPECT_EQ(key(s, Key::W), 'W');
    EXPECT_NE(messages.find("cfg/settings.toml:3: keys.dance: no such action; ignored"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("cfg/settings.toml:4: keys.fire: no key is called \"Mouse4\"; using "
                            "the default MouseLeft"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find(":5: keys.fly: must be a key name, not a number; using the default F7"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find(":6: keys.forward: no key is called \"F13\"; using the default W"),
              std::string::npos)
        << messages;
}

TEST(Settings, BrokenTomlGivesTheDefaults) {
    std::string messages;
    const Settings s = parse("music_volume = 0.5\nfullscreen = tru\n", &messages);
    expect_defaults_except_keys(s, "broken");
    // rfind with position 0 tests that messages starts with the prefix.
    EXPECT_EQ(messages.rfind("cfg/settings.toml:2: ", 0), 0u) << messages;
    EXPECT_NE(messages.find("using the default settings"), std::string::npos) << messages;
}

// Each test gets its own directory named after it under the gtest temporary folder; remove_all
// before creating clears anything left from an earlier run.
class SettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "vaulted_settings_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// A missing file is the normal first-run case and gives no message; a path that exists but cannot
// be read is reported and gives defaults.
TEST_F(SettingsFiles, MissingIsQuietUnreadableIsSaid) {
    Settings s;
    std::string messages;
    settings_read(dir_ + "/none.toml", &s, &messages);
    EXPECT_EQ(messages, "");
    expect_defaults_except_keys(s, "missing");

    // A folder where the file should be cannot be read as one.
    std::filesystem::create_directories(dir_ + "/folder.toml");
    settings_read(dir_ + "/folder.toml", &s, &messages);
    EXPECT_NE(messages.find(dir_ + "/folder.toml: cannot read: "), std::string::npos) << messages;
    EXPECT_NE(messages.find("using the default settings"), std::string::npos) << messages;
    expect_defaults_except_keys(s, "folder");

    // The temporary ofstream is closed at the end of the statement, so the file is complete before
    // settings_read opens it.
    std::ofstream(dir_ + "/good.toml") << "music_volume = 0.25\n";
    messages.clear();
    settings_read(dir_ + "/good.toml", &s, &messages);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(s.music_volume, 0.25f);
}

// The target's parent folders new/vaulted do not exist yet, so this also shows
// settings_write_defaults creating them.
TEST_F(SettingsFiles, WrittenDefaultsReadBackAndAreNeverReplaced) {
    const std::string path = dir_ + "/new/vaulted/settings.toml";
    Problem problem;
    ASSERT_TRUE(settings_write_defaults(path, &problem)) << problem.text;

    Settings back;
    // Non-default values set before reading show that the written file sets these fields itself
    // rather than leaving them untouched.
    back.music_volume = 0.5f;  // overwritten by the file's own default
    back.keys[0] = 'Q';
    std::string messages;
    settings_read(path, &back, &messages);
    EXPECT_EQ(messages, "");
    expect_defaults_except_keys(back, "written");
    const Settings defaults;
    // Every action slot up to Key::Count must match a default Settings; a failure is named by its
    // action name.
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
        EXPECT_EQ(back.keys[i], defaults.keys[i]) << settings_action_name(static_cast<Key>(i));
    }

    // A second write on an existing file must fail with kWrite and leave its content byte for byte
    // as it was.
    std::ofstream(path, std::ios::trunc) << "music_volume = 0.25\n";
    EXPECT_FALSE(settings_write_defaults(path, &problem));
    EXPECT_EQ(problem.kind, ProblemKind::kWrite);
    EXPECT_EQ(problem.text, path + " exists already; it is left as it is");
    std::ifstream in(path);
    // Reads the whole file into a string; the extra parentheses keep this a variable rather than a
    // function declaration.
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "music_volume = 0.25\n");
}

#if defined(_WIN32)
// %APPDATA% of a user whose name is not ASCII: the path in UTF-8, and a
// settings file written and read there.
TEST_F(SettingsFiles, DefaultPathIsUnderAppDataWhateverItsLetters) {
    // Saved so the variable can be put back when the test ends.
    const wchar_t* old_appdata = _wgetenv(L"APPDATA");
    const std::wstring appdata = old_appdata ? old_appdata : L"";
    // A user folder with non-ASCII letters; settings_default_path must return it as a narrow UTF-8
    // string with vaulted\settings.toml appended.
    _wputenv_s(L"APPDATA", L"C:\\Users\\Åsa Öberg\\AppData\\Roaming");
    EXPECT_EQ(settings_default_path(),
              "C:\\Users\\Åsa Öberg\\AppData\\Roaming\\vaulted\\settings.toml");
    _wputenv_s(L"APPDATA", L"");  // an empty value removes the variable
    // With no APPDATA there is no default path, and the result is empty rather than a guess.
    EXPECT_EQ(settings_default_path(), "");

    const std::string folder = dir_ + "\\Användare Åsa";
    // The folder is given to _wputenv_s in wide form, converted from UTF-8, so the round trip
    // through the environment is checked for real files too.
    _wputenv_s(L"APPDATA", fs_path_from_utf8(folder).c_str());
    const std::string path = settings_default_path();
    EXPECT_EQ(path, folder + "\\vaulted\\settings.toml");
    Problem problem;
    ASSERT_TRUE(settings_write_defaults(path, &problem)) << problem.text;
    // File operations go through fs_path_from_utf8 so the non-ASCII path reaches the file system
    // as the same folder.
    EXPECT_TRUE(std::filesystem::exists(fs_path_from_utf8(path)));
    std::ofstream(fs_path_from_utf8(path), std::ios::trunc) << "vsync = \"on\"\n";
    Settings s;
    std::string messages;
    settings_read(path, &s, &messages);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(s.vsync, Vsync::on);
    EXPECT_FALSE(settings_write_defaults(path, &problem));
    EXPECT_EQ(problem.kind, ProblemKind::kWrite);
    EXPECT_NE(problem.text.find(path + " exists already"), std::string::npos) << problem.text;
    // If APPDATA was unset before, restoring the empty string removes it again.
    _wputenv_s(L"APPDATA", appdata.c_str());
}
#else
TEST(Settings, DefaultPathFollowsXdgThenHome) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    // Copied because later setenv and unsetenv calls can invalidate the pointers getenv returned.
    const std::string xdg = old_xdg ? old_xdg : "", home = old_home ? old_home : "";
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    setenv("HOME", "/home/p", 1);
    EXPECT_EQ(settings_default_path(), "/x/cfg/vaulted/settings.toml");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(settings_default_path(), "/home/p/.config/vaulted/settings.toml");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settings_default_path(), "/home/p/.config/vaulted/settings.toml");
    unsetenv("HOME");
    // Neither variable set: no default path at all.
    EXPECT_EQ(settings_default_path(), "");
    // Only variables that existed are restored; ones that did not are already unset by the lines
    // above.
    if (old_xdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    if (old_home) setenv("HOME", home.c_str(), 1);
}
#endif

// The file sets scale auto, music_volume 0.5 and vsync off; each case shows that only the options
// actually given override it, and music_volume, having no option, stays 0.5.
TEST(Settings, CommandLineBeatsTheFile) {
    struct Case {
        std::vector<const char*> args;
        bool fullscreen, scale_auto;
        float scale;
        Vsync vsync;
    };
    // The file: full screen off, scale auto, vsync off.
    const Case cases[] = {
        {{}, false, true, 1.0f, Vsync::off},
        {{"--scale", "0.5"}, false, false, 0.5f, Vsync::off},
        {{"--fullscreen"}, true, true, 1.0f, Vsync::off},
        {{"--scale", "auto"}, false, true, 1.0f, Vsync::off},
        {{"--vsync", "adaptive"}, false, true, 1.0f, Vsync::adaptive},
        {{"--vsync", "on"}, false, true, 1.0f, Vsync::on},
    };
    for (const Case& c : cases) {
        std::string messages;
        Settings s = parse("scale = \"auto\"\nmusic_volume = 0.5\nvsync = \"off\"\n", &messages);
        // argv[0] is the program name, as options_parse expects; the case's arguments follow it.
        std::vector<const char*> argv = {"vaulted"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ShellOptions options;
        std::string text;
        // Every case must parse to a run; otherwise the parser's text explains why.
        ASSERT_EQ(options_parse(static_cast<int>(argv.size()), argv.data(), &options, &text),
                  OptionsAction::run)
            << text;
        settings_apply_options(options, &s);
        EXPECT_EQ(s.fullscreen, c.fullscreen) << c.args.size();
        EXPECT_EQ(s.scale_auto, c.scale_auto) << c.args.size();
        EXPECT_EQ(s.scale, c.scale) << c.args.size();
        EXPECT_EQ(s.vsync, c.vsync) << c.args.size();
        EXPECT_EQ(s.music_volume, 0.5f);
    }
    // And the file's fixed scale against --scale auto.
    std::string messages;
    Settings s = parse("scale = 0.5\n", &messages);
    ShellOptions options;
    // Sets both fields directly, as --scale auto would, to check that it overrides a fixed scale
    // from the file.
    options.scale_given = options.scale_auto = true;
    settings_apply_options(options, &s);
    EXPECT_TRUE(s.scale_auto);
}

// Names are matched without regard to case; anything unknown gives 0, including F0, F13, F1x,
// Escape, a two-letter name and the empty string, while "F" alone is the letter.
TEST(KeyCodes, NamesAndCodesRoundTrip) {
    const struct {
        const char* name;
        int code;
    } cases[] = {{"a", 'A'},       {"Z", 'Z'},    {"0", '0'},      {"F1", 0x70},
                 {"f10", 0x79},    {"F12", 0x7B}, {"space", 0x20}, {"CTRL", 0x11},
                 {"MouseLeft", 1}, {"F", 'F'},    {"F0", 0},       {"F13", 0},
                 {"F1x", 0},       {"", 0},       {"Escape", 0},   {"ab", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(key_code_from_name(c.name), c.code) << c.name;
        // A 0 code has no name to turn back.
        if (c.code == 0) continue;
        char name[16];
        ASSERT_TRUE(key_code_name(c.code, name)) << c.name;
        // Only the code is compared, so the name key_code_name writes need not match the input's
        // spelling, only parse back to the same code.
        EXPECT_EQ(key_code_from_name(name), c.code) << name;
    }
}

}  // namespace
