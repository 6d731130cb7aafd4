/*
 * Turns the separate parameter cells into one plain struct, so that a block's stages work from
 * values that cannot change under them. Fields start at their struct defaults, and the copying
 * helpers overwrite them only where the cell pointer is non-null. The on flags instead combine a
 * row's switch with strip presence and the product's permission where the stage needs them. The
 * helpers' loads are relaxed and separate, so two cells changed together may land in different
 * snapshots.
 */
#include "dsp/chain/StageParams.h"

namespace veldra::dsp
{
namespace
{
    void copyIf (Cell c, float& field) noexcept
    {
        if (c != nullptr)
            field = c->load (std::memory_order_relaxed);
    }
    // Passes the field's present value to choiceOr as the fallback, so the default is written only
    // in the struct.
    void roundIf (Cell c, int& field) noexcept
    {
        if (c != nullptr)
            field = choiceOr (c, field);
    }
    // Strictly above 0.5 counts as on: 0.5 itself gives false.
    void switchIf (Cell c, bool& field) noexcept
    {
        if (c != nullptr)
            field = c->load (std::memory_order_relaxed) > 0.5f;
    }
} // namespace

StageParams readStageParams (const ParamCells& cells, const ChainProduct& product, double hostBpm) noexcept
{
    StageParams p;
    const bool bass = product.bassChain();
    const auto& on = cells.onSwitch;
    const auto& strip = cells.inStrip;

    p.gateOn = isOn (on[rowGate]);
    copyIf (cells.gate_threshold, p.gateThreshold);
    p.gatePreAmp = cells.gate_pos != nullptr && choiceOr (cells.gate_pos, 1) == 0;
    // Folds the choices to two: 0 stays 0, while 1, 2 or more give 1.
    p.gateDecay = choiceOr (cells.gate_decay, 0) > 0 ? 1 : 0;

    const bool compAllowed = bass || product.hasCompressor;
    // A bass chain passes the first condition even where hasCompressor is false; the strip and the
    // row's switch must still agree.
    p.compOn = compAllowed && isOn (strip[rowComp]) && isOn (on[rowComp]);
    // The fallback is 0, not the struct's 0.5, so this assignment replaces the default in either
    // case.
    p.compAmount = valueOr (cells.comp, 0.0f);
    copyIf (cells.comp_threshold, p.compThreshold);
    copyIf (cells.comp_ratio, p.compRatio);
    roundIf (cells.comp_attack, p.compAttack);
    roundIf (cells.comp_release, p.compRelease);
    roundIf (cells.comp_character, p.compCharacter);

    const bool octaveAllowed = bass || product.hasOctave;
    p.octaveOn = octaveAllowed && isOn (strip[rowOctave]) && isOn (on[rowOctave]);
    p.octaveAmount = valueOr (cells.octave, 0.0f);
    copyIf (cells.octave_tone_hz, p.octaveToneHz);

    // Presence follows the amount cell here, not the strip, so filterPresent can be true while
    // filterOn is false on a chain that is not bass.
    p.filterPresent = cells.filter != nullptr;
    p.filterOn = bass && isOn (strip[rowEnvelope]) && isOn (on[rowEnvelope]);
    p.filterAmount = valueOr (cells.filter, 0.0f);
    roundIf (cells.filter_mode, p.filterMode);
    roundIf (cells.filter_direction, p.filterDirection);
    copyIf (cells.filter_resonance, p.filterResonance);
    roundIf (cells.filter_range, p.filterRange);
    switchIf (cells.filter_keep_lows, p.filterKeepLows);
    copyIf (cells.filter_keep_hz, p.filterKeepHz);
    copyIf (cells.filter_release_ms, p.filterReleaseMs);

    p.chorusOn = bass && isOn (strip[rowChorus]) && isOn (on[rowChorus]);
    p.chorusAmount = valueOr (cells.chorus, 0.0f);
    copyIf (cells.chorus_rate_hz, p.chorusRateHz);
    copyIf (cells.chorus_crossover_hz, p.chorusCrossoverHz);

    // Kept apart from delayOn so that a delay in the strip but switched off can be told from one
    // that is absent.
    p.delayPresent = isOn (strip[rowDelay]);
    p.delayOn = isOn (strip[rowDelay]) && isOn (on[rowDelay]);
    switchIf (cells.delay_place, p.delayPlace);
    switchIf (cells.delay_sync, p.delaySync);
    switchIf (cells.delay_host_tempo, p.delayHostTempo);
    roundIf (cells.delay_div, p.delayDiv);
    copyIf (cells.delay_bpm, p.delayBpm);
    p.hostBpm = hostBpm;
    copyIf (cells.delay_time_ms, p.delayTimeMs);
    copyIf (cells.delay_repeats, p.delayRepeats);
    copyIf (cells.delay_dark, p.delayDark);
    copyIf (cells.delay_offset, p.delayOffset);
    copyIf (cells.delay_mix, p.delayMix);

    p.reverbPresent = isOn (strip[rowReverb]);
    p.reverbOn = isOn (strip[rowReverb]) && isOn (on[rowReverb]);
    switchIf (cells.reverb_place, p.reverbPlace);
    roundIf (cells.reverb_type, p.reverbType);
    copyIf (cells.reverb_mix, p.reverbMix);
    copyIf (cells.reverb_decay, p.reverbDecay);
    copyIf (cells.reverb_predelay, p.reverbPredelay);
    copyIf (cells.reverb_hpf_hz, p.reverbHpfHz);

    p.cabOn = isOn (on[rowCab]);
    copyIf (cells.cab_mix, p.cabMix);

    // A null cell means off here, where switchIf would have kept the struct's default of true.
    p.bassHpfOn = cells.bass_hpf_on != nullptr && cells.bass_hpf_on->load (std::memory_order_relaxed) > 0.5f;
    roundIf (cells.bass_hpf, p.bassHpf);
    // Both corners are copied whatever the choice, because bassHpfHz() picks later: choice 0 gives
    // bassHpfHz5, 22 Hz by default.
    copyIf (cells.bass_hpf_hz_4, p.bassHpfHz4);
    copyIf (cells.bass_hpf_hz_5, p.bassHpfHz5);
    p.bassLpfOn = cells.bass_lpf_on != nullptr && cells.bass_lpf_on->load (std::memory_order_relaxed) > 0.5f;
    roundIf (cells.bass_lpf, p.bassLpf);
    copyIf (cells.bass_lpf_hz_fingers, p.bassLpfHzFingers);
    copyIf (cells.bass_lpf_hz_slap, p.bassLpfHzSlap);
    return p;
}
} // namespace veldra::dsp
