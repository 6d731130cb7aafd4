// quenmar model info FILE [--json]
// quenmar model run FILE IN.wav OUT.wav [--block N] [--size S]
// FILE is a model file or a namz capture container (read back to its model). "run" loads the
// model exactly as the plug-in does (nam::get_dsp, Reset at the model's rate with the block
// size, which prewarms) and runs a mono WAV at the model's rate through it.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Command.h"
#include "InputFile.h"
#include "Wav.h"
#include "capture/CaptureLoader.h"
#include "capture/DirectBuild.h"
#include "capture/Namz.h"
#include "nam/GetDsp.h"
#include "nam/SlimmableModel.h"
#include "rigs/FileAccess.h"

namespace
{
using nlohmann::json;
using quen::cli::InputError;
using quen::cli::UsageError;

// The first bytes of a file, to tell a capture container from a model file.
bool isContainer (const std::string& path)
{
    char magic[4] = {};
    std::ifstream in (path, std::ios::binary);
    return in.read (magic, sizeof magic) && namz::isNamz (magic, sizeof magic);
}

// A container whose plain text would be longer than the loader reads (millions of weights written
// out): built from its tensors, as the plug-in builds it, when it holds models of the kinds built
// so; null otherwise. The record is the model's, its weights references filled back in.
std::unique_ptr<nam::DSP> loadFromTensors (const std::vector<std::uint8_t>& bytes, nam::dspData& data)
{
    const auto decoded = namz::decode (bytes.data(), bytes.size(), kestrune::nam::detail::decodeCap);
    if (! decoded || ! kestrune::nam::detail::directBuildable (decoded->model))
        return nullptr;
    const json& model = decoded->model;
    auto network = kestrune::nam::detail::buildDirect (*decoded);
    data.version = model.at ("version").get<std::string>();
    data.architecture = model.at ("architecture").get<std::string>();
    data.expected_sample_rate = nam::get_sample_rate_from_nam_file (model);
    data.metadata = model.contains ("metadata") ? model.at ("metadata") : json();
    decoded->refill (data.metadata);
    if (const auto* own = decoded->weightsOf (model))
        data.weights = *own;
    return network;
}

std::unique_ptr<nam::DSP> load (const std::string& path, nam::dspData& data)
{
    // A device or a FIFO is refused before the loader opens it.
    const auto size = quen::cli::checkInputFile (path, std::numeric_limits<std::uint64_t>::max(), "model file");
    try
    {
        if (! isContainer (path))
        {
            // The loader parses the whole text into a tree several times its size: a model file is
            // read only within the bound the plug-in reads a capture file by.
            if (size > veldra::device::maxCaptureBytes)
                throw InputError ("'" + path + "': " + std::to_string (size) + " bytes, larger than any model file (at most "
                                  + std::to_string (veldra::device::maxCaptureBytes >> 20) + " MiB)");
            // Counted first, as the plug-in's loader counts it: a text that would be held in
            // gigabytes is refused before it is parsed.
            {
                const auto text = quen::cli::readInputFile (path, veldra::device::maxCaptureBytes, "model file");
                kestrune::nam::detail::checkTextBounds (reinterpret_cast<const char*> (text.data()), text.size());
            }
            return nam::get_dsp (std::filesystem::path (path), data);
        }
        // A capture container: its model as the container gives it back in plain form, within the
        // capture loader's bound on that text, read as the loader reads a model file. The bytes
        // and the text are let go before the network is built.
        json model;
        {
            const auto bytes = quen::cli::readInputFile (path, std::uint64_t (1) << 30, "capture container");
            const auto text = namz::unpack (bytes.data(), bytes.size(), kestrune::nam::detail::unpackCap);
            if (text.empty())
            {
                if (auto network = loadFromTensors (bytes, data))
                    return network;
                throw InputError ("model '" + path + "': a namz container that does not unpack (quenmar namz info shows what it holds)");
            }
            kestrune::nam::detail::checkTextBounds (reinterpret_cast<const char*> (text.data()), text.size());
            model = nam::read_model_text (reinterpret_cast<const char*> (text.data()), text.size());
        }
        return nam::get_dsp (std::move (model), data);
    }
    catch (const InputError&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        std::string what = e.what();
        while (! what.empty() && what.back() == '\n')
            what.pop_back();
        throw InputError ("model '" + path + "': " + what);
    }
}

int info (quen::cli::Args& args)
{
    const std::string path = args.next ("FILE");
    const bool asJson = args.flag ("--json");
    args.finish();
    nam::dspData data;
    auto net = load (path, data);
    json out = { { "file", path },
                 { "architecture", data.architecture },
                 { "version", data.version },
                 { "sample_rate", data.expected_sample_rate },
                 { "in_channels", net->GetInChannels() },
                 { "out_channels", net->GetOutChannels() },
                 { "prewarm_samples", net->GetPrewarmSamples() },
                 { "weights", data.weights.size() } };
    out["loudness"] = net->HasLoudness() ? json (net->GetLoudness()) : json();
    out["input_level_dbu"] = net->HasInputLevel() ? json (net->GetInputLevel()) : json();
    out["output_level_dbu"] = net->HasOutputLevel() ? json (net->GetOutputLevel()) : json();
    if (auto* slim = dynamic_cast<nam::SlimmableModel*> (net.get()))
        out["slimmable_breakpoints"] = slim->GetSlimmableSizeBreakpoints();
    out["metadata"] = data.metadata;
    if (asJson)
    {
        // The file's name is the file system's bytes, which need not be UTF-8: such a byte
        // shows as U+FFFD.
        std::cout << out.dump (2, ' ', false, json::error_handler_t::replace) << "\n";
        return 0;
    }
    for (const char* key : { "architecture", "version", "sample_rate", "in_channels", "out_channels", "prewarm_samples", "weights",
                             "loudness", "input_level_dbu", "output_level_dbu" })
        std::cout << key << ": " << (out[key].is_null() ? std::string ("(none)") : out[key].is_string() ? out[key].get<std::string>() : out[key].dump()) << "\n";
    if (out.contains ("slimmable_breakpoints"))
        std::cout << "slimmable_breakpoints: " << out["slimmable_breakpoints"].dump() << "\n";
    if (data.metadata.is_object())
        for (const auto& [key, value] : data.metadata.items())
            std::cout << "metadata." << key << ": " << (value.is_string() ? value.get<std::string>() : value.dump()) << "\n";
    return 0;
}

int run (quen::cli::Args& args)
{
    const auto blockText = args.option ("--block");
    const auto sizeText = args.option ("--size");
    const std::string path = args.next ("FILE");
    const std::string inPath = args.next ("IN.wav");
    const std::string outPath = args.next ("OUT.wav");
    args.finish();
    const int block = blockText ? quen::cli::Args::toInt (*blockText, "--block") : 512;
    if (block < 1 || block > 65536)
        throw UsageError ("--block must be between 1 and 65536");

    nam::dspData data;
    auto net = load (path, data);
    if (net->GetInChannels() != 1 || net->GetOutChannels() != 1)
        throw InputError ("model '" + path + "': only mono models (1 in, 1 out) can be run, this one has " + std::to_string (net->GetInChannels())
                          + " in, " + std::to_string (net->GetOutChannels()) + " out");
    const quen::cli::Audio in = quen::cli::readAudio (inPath);
    if (in.numChannels() != 1)
        throw InputError ("'" + inPath + "': expected a mono file, it has " + std::to_string (in.numChannels()) + " channels");
    const double modelRate = net->GetExpectedSampleRate() > 0 ? net->GetExpectedSampleRate() : 48000.0;
    if (std::fabs (in.sampleRate - modelRate) > 1e-6)
    {
        std::ostringstream msg;
        msg << "'" << inPath << "' is at " << in.sampleRate << " Hz, the model runs at " << modelRate << " Hz; resample it first";
        throw InputError (msg.str());
    }
    if (sizeText)
    {
        const double size = quen::cli::Args::toDouble (*sizeText, "--size");
        auto* slim = dynamic_cast<nam::SlimmableModel*> (net.get());
        if (slim == nullptr)
            throw UsageError ("--size: model '" + path + "' is not slimmable");
        slim->SetSlimmableSize (size);
    }
    net->Reset (modelRate, block);

    quen::cli::Audio out;
    out.sampleRate = in.sampleRate;
    out.channels.assign (1, std::vector<float> (in.channels[0].size()));
    std::vector<float> inBlock (static_cast<size_t> (block)), outBlock (static_cast<size_t> (block));
    const size_t total = in.channels[0].size();
    for (size_t pos = 0; pos < total; pos += static_cast<size_t> (block))
    {
        const int n = static_cast<int> (std::min (total - pos, static_cast<size_t> (block)));
        std::copy_n (in.channels[0].begin() + static_cast<long> (pos), n, inBlock.begin());
        float* ip = inBlock.data();
        float* op = outBlock.data();
        net->process (&ip, &op, n);
        std::copy_n (outBlock.begin(), n, out.channels[0].begin() + static_cast<long> (pos));
    }
    quen::cli::writeAudio (outPath, out, 32);
    return 0;
}

const quen::cli::Registration registration {
    "model", "model info FILE [--json] | model run FILE IN.wav OUT.wav [--block N] [--size S]", [] (quen::cli::Args& args) {
        const std::string verb = args.next ("info|run");
        if (verb == "info")
            return info (args);
        if (verb == "run")
            return run (args);
        throw UsageError ("model: unknown verb '" + verb + "' (expected info or run)");
    }
};
} // namespace
