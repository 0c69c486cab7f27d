// The program version every tool and the game print for --version: the
// project's version, and when built from a git checkout the commit (with
// "-dirty" when the tree had uncommitted changes), for example
// "0.1.0 (git 1a2b3c4d5e6f)".
#pragma once

const char* version_text();
