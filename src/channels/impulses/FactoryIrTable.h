#pragma once
// This product's factory cabinet impulse responses: the rows the cab_ir parameter chooses, one of
// the family's shared constants (processor/SharedConstants.h adds the titles as a choice list).
// The impulse library looks the files up by these rows. Constant: any thread may read it.
//
// Saved states store row indices: rows must never be reordered.
#include <array>

namespace veldra::shared
{
// Row index = value of the cab_ir parameter. Files lie in the factory folder's "IRs/<category>/".
struct FactoryCabIr
{
    const char* category;
    const char* title;
    const char* file;
    int flag;
};

inline constexpr std::array<FactoryCabIr, 31> factoryCabIrTable { {
    { "Other", "COOKIE MONSTER", "01-cookie-monster.wav", 0 },
    { "Other", "DARTH GENOCIDER", "02-darth-genocider.wav", 0 },
    { "Other", "KITTEN SLAYER", "03-kitten-slayer.wav", 0 },
    { "Other", "KAIJU TAMER", "04-kaiju-tamer.wav", 0 },
    { "Other", "ICEBURN SUICIDE", "05-iceburn-suicide.wav", 0 },
    { "Other", "VERTICAL LIP STABBER", "06-vertical-lip-stabber.wav", 0 },
    { "Other", "MANSLAUGHTER JOE", "07-manslaughter-joe.wav", 0 },
    { "Other", "BIG BUBBA", "08-big-bubba.wav", 0 },
    { "Other", "DEVILS CUNNILINGUS", "09-devils-cunnilingus.wav", 0 },
    { "Other", "OCTOBER 32TH", "10-october-32th.wav", 0 },
    { "Other", "WUMBO", "11-wumbo.wav", 0 },
    { "Other", "WORLD COLLIDER", "12-world-collider.wav", 0 },
    { "Other", "CANNIBAL CHOIR", "13-cannibal-choir.wav", 0 },
    { "Other", "CATHODE RAY FLESHBURN", "14-cathode-ray-fleshburn.wav", 0 },
    { "Other", "IMPALER JIM", "15-impaler-jim.wav", 0 },
    { "Other", "NACHO GUACAMOLE", "16-nacho-guacamole.wav", 0 },
    { "Other", "PICKLE PUNISHER", "17-pickle-punisher.wav", 0 },
    { "Other", "WASABI WARRIOR", "18-wasabi-warrior.wav", 0 },
    { "Other", "PESTO PALADIN", "19-pesto-paladin.wav", 0 },
    { "Other", "DON SPINACIO", "20-don-spinacio.wav", 0 },
    { "Other", "KILL DILL", "21-kill-dill.wav", 0 },
    { "Deep Space 2x12", "DARK MATTER", "02-dark-matter.wav", 0 },
    { "Deep Space 2x12", "ION CAVITY", "03-ion-cavity.wav", 0 },
    { "Deep Space 2x12", "EVENT HORIZON", "04-event-horizon.wav", 0 },
    { "Deep Space 2x12", "CORONAL FLARE", "06-coronal-flare.wav", 0 },
    { "Deep Space 2x12", "BROWN DWARF", "07-brown-dwarf.wav", 0 },
    { "Deep Space 2x12", "ACCRETION GAP", "08-accretion-gap.wav", 0 },
    { "Deep Space 2x12", "DUST CLOUD", "09-dust-cloud.wav", 0 },
    { "Deep Space 2x12", "BLUE SHIFT", "10-blue-shift.wav", 0 },
    { "Deep Space 2x12", "RED GIANT", "11-red-giant.wav", 0 },
    { "Deep Space 2x12", "PULSAR BEAM", "12-pulsar-beam.wav", 0 },
} };

inline constexpr int defaultFactoryCabIr = 29;   // "RED GIANT": default of cab_ir, target of the cabinet migration
} // namespace veldra::shared
