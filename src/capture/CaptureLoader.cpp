/*
 * Turns capture bytes into one or two networks by one of two routes. JSON text is bounded, parsed
 * and built through the runtime's factory. A container is decoded and, when its model qualifies,
 * built straight from its tensors; otherwise it is unpacked to text that takes the first route.
 * Both routes scan the shape before building, because it decides whether a second network is made.
 */
#include "capture/CaptureLoader.h"

#include <stdexcept>

#include "capture/DirectBuild.h"
#include "capture/Namz.h"
#include "capture/NamzFormat.h"
#include "nam/ModelText.h"
#include "nam/GetDsp.h"

namespace kestrune::nam::detail
{
namespace
{
using json = nlohmann::json;

int buildFromText (const char* text, std::size_t size, int requested, std::unique_ptr<::nam::DSP> (&networks)[2],
                   ModelShape& shape)
{
    checkTextBounds (text, size);
    json model = ::nam::read_model_text (text, size);
    // Read before the builds: a recurrent model raises the count to 2, and the last build moves
    // the model away.
    shape = scanModelShape (model);
    const int n = shape.recurrent ? 2 : requested;
    // The last network takes the model itself, so its weights are let go as they become floats.
    for (int i = 0; i + 1 < n; ++i)
        networks[i] = ::nam::get_dsp (model);
    networks[n - 1] = ::nam::get_dsp (std::move (model));
    return n;
}
} // namespace

void checkTextBounds (const char* text, std::size_t size)
{
    // The nesting first, so a small hostile file cannot exhaust the loading thread's stack in
    // the parser or the recursive walks after it.
    if (! namz::format::depthWithinLimit (text, size))
        throw std::runtime_error ("capture: JSON nested deeper than 128 brackets");
    const auto scanned = ::nam::model_text::scan (text, size);
    if (scanned.overValueBound)
        throw std::runtime_error ("capture: more than " + std::to_string (::nam::model_text::maxOtherValues) + " values besides its weights");
    std::size_t weights = 0;
    // Entries marked notTensor add nothing, so the sum covers the weights alone.
    for (const std::size_t n : scanned.tensors)
        weights += n != ::nam::model_text::Scan::notTensor ? n : 0;
    if (weights > decodeCap)
        throw std::runtime_error ("capture: more than " + std::to_string (decodeCap) + " weights, the most a capture is loaded with");
}

int loadNetworks (const std::uint8_t* data, std::size_t size, int requested, std::unique_ptr<::nam::DSP> (&networks)[2],
                  ModelShape& shape)
{
    // Zero, negative and larger requests are folded into 1 or 2, which keeps the indexes inside
    // the two slots.
    requested = requested >= 2 ? 2 : 1;
    if (! namz::isNamz (data, size))
        return buildFromText (reinterpret_cast<const char*> (data), data == nullptr ? 0 : size, requested, networks, shape);

    auto decoded = namz::decode (data, size, decodeCap);
    if (! decoded)
        throw std::runtime_error ("namz: not a capture");
    if (directBuildable (decoded->model))
    {
        // The tensors are checked before shape and networks are touched, so this refusal leaves
        // the caller's values as they were.
        for (const auto& tensor : decoded->tensors)
            for (float w : tensor)
                if (! namz::format::isFiniteBits (w))
                    throw std::runtime_error ("namz: a weight that is not finite");
        shape = scanModelShape (decoded->model);
        const int n = shape.recurrent ? 2 : requested;
        for (int i = 0; i < n; ++i)
            networks[i] = buildDirect (*decoded);
        return n;
    }
    // Frees the decoded tensors before unpacking, so they and the full model text are not held at
    // once.
    decoded.reset();
    const std::vector<std::uint8_t> text = namz::unpack (data, size, unpackCap);
    if (text.empty())
        throw std::runtime_error ("namz: not a capture");
    return buildFromText (reinterpret_cast<const char*> (text.data()), text.size(), requested, networks, shape);
}
} // namespace kestrune::nam::detail
