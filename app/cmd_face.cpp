// quenmar face shot: the product editor over a real processor, painted without a window from a
// component snapshot at 1672·S × 941·S and written as PNG. The world and still views draw the
// scene on a headless GL context under the face, at the scene time --seconds; without one the
// windscreen falls back as the editor does.
#include "Command.h"
#include "InputFile.h"
#include "OutputFile.h"

#include "processor/AmpProcessor.h"
#include "processor/OfflineHost.h"
#include "quen/face/HeadlessFace.h"
#include "quen/face/HeadlessFaceGl.h"
#include "quen/face/QuenEditor.h"
#include "panel/editor/FactoryMissing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <iostream>

namespace
{
using namespace quen::cli;

int faceShot (Args& args)
{
    const auto scaleText = args.option ("--scale");
    const auto stateFile = args.option ("--state");
    const auto view = args.option ("--view");
    const auto seconds = args.option ("--seconds");
    const auto out = args.next ("OUT.png");
    args.finish();

    const double scale = scaleText ? Args::toDouble (*scaleText, "--scale") : 1.0;
    if (! std::isfinite (scale) || scale < 0.25 || scale > 4.0)
        throw UsageError ("--scale must be between 0.25 and 4");
    int mode = 0;
    if (view)
    {
        const juce::StringArray views { "world", "1993", "still" };
        mode = views.indexOf (juce::String (*view));
        if (mode < 0)
            throw UsageError ("--view takes world, 1993 or still, not '" + *view + "'");
    }
    const double t = seconds ? Args::toDouble (*seconds, "--seconds") : 0.0;
    if (! std::isfinite (t) || t < 0.0 || t > 36000.0)
        throw UsageError ("--seconds is 0 to 36000");

    veldra::AmpProcessor processor (veldra::quen::productWithFace());
    processor.prepareToPlay (48000.0, 512);
    if (stateFile)
    {
        const auto bytes = readInputFile (*stateFile, largestStateBytes, "state block");
        const int before = processor.restoreCount;
        processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
        if (processor.restoreCount == before)
            throw InputError ("'" + *stateFile + "': not a Quenmar Bass state");
        if (const auto notice = veldra::refusedIrsNotice (processor); ! notice.empty())
            std::cout << "warning: " << notice << "\n";
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* face = dynamic_cast<veldra::quen::QuenEditor*> (editor.get());
    // Without its art the product shows the factory-missing page instead of the face; a shot of
    // the face cannot be taken then, and the page stretched to the face's size is no shot of it.
    if (face == nullptr)
        throw InputError ("the product face cannot be built: "
                          + veldra::ui::factoryMissingText (*processor.product).upToFirstOccurrenceOf ("\n", false, false).toStdString());
    editor->setSize (1672, 941);
    // A context only where the scene is drawn on the GPU; the 1993 view needs none.
    std::string why;
    auto context = mode != 1 ? veldra::quen::headless::make (why) : nullptr;
    auto gl = std::make_unique<veldra::quen::HeadlessFace> (*face, std::move (context), why);
    gl->setMode (mode);
    face->refreshFace();
    // A few timer ticks: the processor's service tick, the face refresh and the lever's spring.
    for (int i = 0; i < 12; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    gl->run (t);
    const juce::Image image = gl->shot ((float) scale);
    if (mode != 1)
        std::printf ("%s view: %s%s\n", mode == 0 ? "world" : "still", gl->status().c_str(),
                     gl->started() ? "" : (mode == 0 ? "; the 1993 view instead" : "; the 1993 landscape's still instead"));
    gl.reset();
    editor.reset();

    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw InputError ("'" + out + "': cannot be encoded as PNG");
    writeOutputFile (out, png.getData(), png.getDataSize());
    std::printf ("%s: %d x %d\n", out.c_str(), image.getWidth(), image.getHeight());
    return 0;
}

int face (Args& args)
{
    const auto what = args.next ("a face subcommand (shot)");
    if (what == "shot")
        return faceShot (args);
    throw UsageError ("face takes shot, not '" + what + "'");
}

const Registration reg { "face", "face shot OUT.png [--scale S] [--state FILE] [--view world|1993|still] [--seconds T]", face };
} // namespace
