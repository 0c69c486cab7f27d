// The C library's status for each kind of problem, in one table. Kinds the
// library never meets (it writes no file, opens no sound device and measures
// nothing) have no status.
#pragma once

#include "music/problem.h"
#include "vaulted/synth.h"

constexpr int SYNTH_LIB_NO_STATUS = -1;

constexpr int synth_lib_status(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::kNone:
            return VAULTED_SYNTH_OK;
        case ProblemKind::kArgument:
            return VAULTED_SYNTH_ERROR_ARGUMENT;
        case ProblemKind::kRate:
            return VAULTED_SYNTH_ERROR_RATE;
        case ProblemKind::kSong:
            return VAULTED_SYNTH_ERROR_SONG;
        case ProblemKind::kSource:
            return VAULTED_SYNTH_ERROR_SOURCE;
        case ProblemKind::kMidi:
            return VAULTED_SYNTH_ERROR_MIDI;
        case ProblemKind::kFile:
            return VAULTED_SYNTH_ERROR_FILE;
        case ProblemKind::kMemory:
            return VAULTED_SYNTH_ERROR_MEMORY;
        case ProblemKind::kFull:
            return VAULTED_SYNTH_ERROR_FULL;
        case ProblemKind::kOrder:
            return VAULTED_SYNTH_ERROR_ORDER;
        case ProblemKind::kWrite:
        case ProblemKind::kDevice:
        case ProblemKind::kUnavailable:
        case ProblemKind::kMeasure:
        case ProblemKind::kCount:
            break;
    }
    return SYNTH_LIB_NO_STATUS;
}

// The kind a status stands for (the first kind with it), kCount for none.
constexpr ProblemKind synth_lib_kind(int status) {
    for (std::uint32_t k = 0; status >= 0 && k < std::uint32_t(ProblemKind::kCount); ++k)
        if (synth_lib_status(ProblemKind(k)) == status) return ProblemKind(k);
    return ProblemKind::kCount;
}
