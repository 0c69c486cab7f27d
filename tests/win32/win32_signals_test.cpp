// End requests on Windows: the console's events reach the game as a close
// request, and a second event of the same kind ends the program at once.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

// A console of this process's own, so that the events it raises reach no
// other program (GenerateConsoleCtrlEvent reaches every process on it).
void own_console() {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
}

// The system runs the handler on a thread of its own: wait until it has.
void send_and_wait(DWORD event) {
    ASSERT_TRUE(GenerateConsoleCtrlEvent(event, 0));
    while (!platform_end_requested()) Sleep(1);
}

TEST(Win32EndRequests, FirstCtrlCOnlyRaisesTheFlag) {
    own_console();
    platform_catch_end_requests();
    EXPECT_FALSE(platform_end_requested());
    send_and_wait(CTRL_C_EVENT);
    EXPECT_TRUE(platform_end_requested());
}

// Windows' default handler ends the process with STATUS_CONTROL_C_EXIT,
// Wine's with 0: either is an end at once, which the endless wait below could
// have no other way.
bool ended_by_ctrl_c(int status) {
    return status == 0 || status == static_cast<int>(STATUS_CONTROL_C_EXIT);
}

TEST(Win32EndRequestsDeathTest, SecondCtrlCEndsTheProgram) {
    EXPECT_EXIT(
        {
            own_console();
            platform_catch_end_requests();
            send_and_wait(CTRL_C_EVENT);
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            for (;;) Sleep(1);
        },
        ended_by_ctrl_c, "");
}

}  // namespace
