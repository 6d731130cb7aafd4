#pragma once
// A short upper-case description of a cabinet choice, such as "4x10 CLOSED · MD421+U87", shown
// as the caption of a cabinet that is not a named factory cabinet. Every look-up is against the
// bass catalogue, whatever catalogue the choice belongs to. Message thread.
#include <string>

#include "synth/CabinetState.h"

namespace cabir
{
// The label as UTF-8; empty when the result is not ok.
std::string cabinetLabelUtf8 (const ReadResult& read);
// One microphone's model in ASCII upper case, the bass box's default microphone when it names
// none (`boxIndex` into the bass catalogue's boxes, or -1).
std::string micLabel (int boxIndex, const State::Mic& mic);
} // namespace cabir
