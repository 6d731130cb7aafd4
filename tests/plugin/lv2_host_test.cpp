// The LV2 bundle as an LV2 host sees it: lilv finds and instantiates it with the features a
// JUCE LV2 plug-in requires, a parameter change arrives as a patch:Set on the atom port, and
// the audio follows it; after a state restore the plug-in tells the host every parameter's
// value (patch:Set on its notify port), a value the host set itself among them; a project state
// whose embedded cabinet impulse is a crafted file is restored through the state interface
// without the plug-in dying or freezing, and plays on.
#include "FuzzPick.h"
#include "FuzzSeconds.h"
#include "CraftedAudio.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace
{
constexpr const char* pluginUri = "https://tamblewick.example/plugins/quenmar-bass";

// The build tree's bundle, or an installed one named by QUEN_TEST_LV2_BUNDLE (the install test).
std::string bundlePath()
{
    const char* installed = std::getenv ("QUEN_TEST_LV2_BUNDLE");
    return installed != nullptr && *installed != 0 ? installed : QUEN_LV2_BUNDLE;
}

// The framework's text form of binary data, as its LV2 client stores a state: the byte count,
// ".", then six bits a character, lowest first.
constexpr const char* base64Table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

std::string toBase64 (const std::vector<unsigned char>& bytes)
{
    std::string text = std::to_string (bytes.size()) + ".";
    for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
    {
        unsigned v = 0;
        for (unsigned b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            v |= ((bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1u) << b;
        text += base64Table[v];
    }
    return text;
}

std::vector<unsigned char> fromBase64 (const std::string& text)
{
    const auto dot = text.find ('.');
    std::vector<unsigned char> bytes (static_cast<size_t> (std::stoul (text.substr (0, dot))));
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size() && text[i] != 0 && bit < bytes.size() * 8; ++i)
    {
        const auto v = static_cast<unsigned> (std::strchr (base64Table, text[i]) - base64Table);
        for (unsigned b = 0; b < 6 && bit < bytes.size() * 8; ++b, ++bit)
            bytes[bit / 8] |= static_cast<unsigned char> (((v >> b) & 1u) << (bit % 8));
    }
    return bytes;
}

// The content key the state names an embedded impulse by: 64-bit FNV-1a and the byte count.
std::string contentKey (const std::vector<unsigned char>& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (auto b : bytes)
        h = (h ^ b) * 1099511628211ull;
    char text[32];
    std::snprintf (text, sizeof text, "%016llx", static_cast<unsigned long long> (h));
    return text + ("-" + std::to_string (bytes.size()));
}

// A saved state block (the framework's binary XML wrapper) whose live state names `ir` as its
// embedded cabinet impulse, in place of the one it had.
std::vector<unsigned char> withEmbeddedImpulse (const std::vector<unsigned char>& block, const std::vector<unsigned char>& ir)
{
    std::string xml (reinterpret_cast<const char*> (block.data()) + 8);
    xml = std::regex_replace (xml, std::regex ("cab_ir_user=\"[^\"]*\""), "cab_ir_user=\"" + contentKey (ir) + "\"",
                              std::regex_constants::format_first_only);
    xml = std::regex_replace (xml, std::regex ("<EmbeddedIRs>.*</EmbeddedIRs>"), "");
    const auto close = xml.rfind ("</");
    xml.insert (close, "<EmbeddedIRs><IR base64:data=\"" + toBase64 (ir) + "\"/></EmbeddedIRs>");
    std::vector<unsigned char> out (8);
    const std::uint32_t magic = 0x21324356, size = static_cast<std::uint32_t> (xml.size() + 1);
    std::memcpy (out.data(), &magic, 4);
    std::memcpy (out.data() + 4, &size, 4);
    out.insert (out.end(), xml.begin(), xml.end());
    out.push_back (0);
    return out;
}

struct UridTable
{
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
    {
        auto& t = *static_cast<UridTable*> (h);
        for (size_t i = 0; i < t.uris.size(); ++i)
            if (t.uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        t.uris.emplace_back (uri);
        return static_cast<LV2_URID> (t.uris.size());
    }

    static const char* unmap (LV2_URID_Unmap_Handle h, LV2_URID urid)
    {
        auto& t = *static_cast<UridTable*> (h);
        return urid >= 1 && urid <= t.uris.size() ? t.uris[urid - 1].c_str() : nullptr;
    }
};

struct AtomBuffer
{
    alignas (8) unsigned char bytes[16384] {};
    LV2_Atom* atom() { return reinterpret_cast<LV2_Atom*> (bytes); }
};

struct Lv2Host : ::testing::Test
{
    static constexpr int block = 256;
    double rate = 48000.0;   // the rate the next instance starts at

    UridTable table;
    LV2_URID_Map map { &table, &UridTable::map };
    LV2_URID_Unmap unmap { &table, &UridTable::unmap };
    int32_t minBlock = 1, maxBlock = block, nominalBlock = block;
    float sampleRate = static_cast<float> (rate);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
        optionsFeature { LV2_OPTIONS__options, nullptr }, boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;

    void SetUp() override
    {
        const auto intType = map.map (map.handle, LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
              &nominalBlock },
            { LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_PARAMETERS__sampleRate), sizeof (float),
              map.map (map.handle, LV2_ATOM__Float), &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        optionsFeature.data = options.data();
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        auto* bundle = lilv_new_file_uri (world, nullptr, (bundlePath() + "/").c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    // One instance as a host runs it: its buffers, and the last value it announced for each
    // parameter (by the id after the plug-in's URI).
    struct Running
    {
        LilvInstance* instance = nullptr;
        std::vector<float> inL = std::vector<float> (block), inR = std::vector<float> (block),
                           outL = std::vector<float> (block), outR = std::vector<float> (block);
        AtomBuffer control, notify;
        float latency = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;
        std::map<std::string, float> announced;
    };
    std::vector<std::unique_ptr<Running>> running;

    void TearDown() override
    {
        for (auto& r : running)
        {
            lilv_instance_deactivate (r->instance);
            lilv_instance_free (r->instance);
        }
        lilv_world_free (world);
    }

    // A new instance, its ports connected, activated; not yet run. The inputs hold a sine pair.
    Running& start()
    {
        EXPECT_NE (plugin, nullptr) << "bundle " << bundlePath() << " has no plug-in " << pluginUri;
        if (plugin == nullptr)
            throw std::runtime_error ("no plug-in");
        auto& r = *running.emplace_back (std::make_unique<Running>());
        r.instance = lilv_plugin_instantiate (plugin, rate, features.data());
        if (r.instance == nullptr)
            throw std::runtime_error ("not instantiated");
        for (int i = 0; i < block; ++i)
        {
            r.inL[static_cast<size_t> (i)] = 0.5f * std::sin (0.05f * static_cast<float> (i));
            r.inR[static_cast<size_t> (i)] = 0.25f * std::cos (0.03f * static_cast<float> (i));
        }
        lilv_instance_connect_port (r.instance, portIndex ("audio_in_1"), r.inL.data());
        lilv_instance_connect_port (r.instance, portIndex ("audio_in_2"), r.inR.data());
        lilv_instance_connect_port (r.instance, portIndex ("audio_out_1"), r.outL.data());
        lilv_instance_connect_port (r.instance, portIndex ("audio_out_2"), r.outR.data());
        lilv_instance_connect_port (r.instance, portIndex ("in"), r.control.bytes);
        lilv_instance_connect_port (r.instance, portIndex ("out"), r.notify.bytes);
        lilv_instance_connect_port (r.instance, portIndex ("latency"), &r.latency);
        lilv_instance_connect_port (r.instance, portIndex ("freeWheeling"), &r.freeWheeling);
        lilv_instance_connect_port (r.instance, portIndex ("enabled"), &r.enabled);
        lilv_instance_activate (r.instance);
        return r;
    }

    // Runs `count` blocks, the first carrying a patch:Set of `parameter` when one is named, and
    // keeps every value the plug-in announces.
    void runBlocks (Running& r, int count, const char* parameter = nullptr, float value = 0.0f)
    {
        for (int b = 0; b < count; ++b)
        {
            writeInput (r.control, b == 0 ? parameter : nullptr, value);
            prepareOutput (r.notify);
            lilv_instance_run (r.instance, block);
            readAnnouncements (r);
        }
    }

    void readAnnouncements (Running& r)
    {
        const auto set = map.map (map.handle, LV2_PATCH__Set), property = map.map (map.handle, LV2_PATCH__property),
                   value = map.map (map.handle, LV2_PATCH__value), object = map.map (map.handle, LV2_ATOM__Object),
                   urid = map.map (map.handle, LV2_ATOM__URID), floatType = map.map (map.handle, LV2_ATOM__Float);
        const auto prefix = std::string (pluginUri) + ":";
        auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (r.notify.bytes);
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != object)
                continue;
            auto* body = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            if (body->body.otype != set)
                continue;
            lv2_atom_object_get (body, property, &key, value, &number, 0);
            ASSERT_TRUE (key != nullptr && key->type == urid && number != nullptr && number->type == floatType);
            const std::string uri = table.unmap (&table, reinterpret_cast<const LV2_Atom_URID*> (key)->body);
            ASSERT_EQ (uri.rfind (prefix, 0), 0u) << uri;
            r.announced[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (number)->body;
        }
    }

    // What the bundle tells a host of a parameter: its range, default and scale point values.
    struct Declared
    {
        float minimum, maximum, defaultValue;
        std::vector<float> points;
    };

    // Every parameter the bundle declares the host may write, by id.
    std::map<std::string, Declared> declaredParameters()
    {
        lilv_plugin_get_num_ports (plugin);   // lilv reads the plug-in's data file when first asked
        auto node = [&] (const char* uri) { return lilv_new_uri (world, uri); };
        auto* writable = node (LV2_PATCH__writable);
        auto* minimum = node (LV2_CORE__minimum);
        auto* maximum = node (LV2_CORE__maximum);
        auto* defaultNode = node (LV2_CORE__default);
        auto* scalePoint = node (LV2_CORE__scalePoint);
        auto* rdfValue = node ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        auto number = [&] (const LilvNode* subject, const LilvNode* predicate) {
            auto* n = lilv_world_get (world, subject, predicate, nullptr);
            const float v = n != nullptr ? lilv_node_as_float (n) : std::nanf ("");
            lilv_node_free (n);
            return v;
        };
        std::map<std::string, Declared> result;
        auto* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
        LILV_FOREACH (nodes, i, parameters)
        {
            const auto* parameter = lilv_nodes_get (parameters, i);
            Declared d { number (parameter, minimum), number (parameter, maximum), number (parameter, defaultNode), {} };
            auto* points = lilv_world_find_nodes (world, parameter, scalePoint, nullptr);
            LILV_FOREACH (nodes, j, points)
                d.points.push_back (number (lilv_nodes_get (points, j), rdfValue));
            lilv_nodes_free (points);
            const std::string uri = lilv_node_as_uri (parameter);
            result[uri.substr (uri.find_last_of (':') + 1)] = d;
        }
        lilv_nodes_free (parameters);
        for (auto* n : { writable, minimum, maximum, defaultNode, scalePoint, rdfValue })
            lilv_node_free (n);
        return result;
    }

    // Each declared parameter announced, inside its range and, for a choice or switch, on one of
    // its scale points; `expected` values announced as given.
    void expectEveryValueAnnounced (const Running& r, const std::map<std::string, float>& expected)
    {
        const auto declared = declaredParameters();
        EXPECT_EQ (declared.size(), 119u);
        for (const auto& [id, d] : declared)
        {
            SCOPED_TRACE (id);
            const auto it = r.announced.find (id);
            ASSERT_NE (it, r.announced.end()) << "never announced";
            EXPECT_GE (it->second, d.minimum);
            EXPECT_LE (it->second, d.maximum);
            if (! d.points.empty())
            {
                EXPECT_NE (std::find (d.points.begin(), d.points.end(), it->second), d.points.end()) << it->second;
            }
        }
        for (const auto& [id, value] : expected)
        {
            ASSERT_TRUE (r.announced.count (id)) << id;
            EXPECT_NEAR (r.announced.at (id), value, 1e-5) << id;
        }
    }

    // The instance's state as a host saves it (its two control input ports included), once it
    // holds `values` (id, the start of its plain value's text). Off the message thread the
    // plug-in hands over the block its timers last made, some time after a change; the host
    // keeps playing meanwhile, as a user does before saving.
    LilvState* saveState (Running& r, const std::map<std::string, std::string>& values)
    {
        auto portValue = [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
            auto& self = *static_cast<Running*> (user);
            *size = sizeof (float);
            *type = 0;
            return std::string (symbol) == "enabled" ? &self.enabled : &self.freeWheeling;
        };
        for (int tries = 0; tries < 200; ++tries)
        {
            auto* state = lilv_state_new_from_instance (plugin, r.instance, &map, nullptr, nullptr, nullptr, nullptr, portValue,
                                                        &r, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
            if (state == nullptr)
                break;
            const auto text = savedXml (state);
            if (std::all_of (values.begin(), values.end(), [&] (const auto& v) {
                    return text.find ("id=\"" + v.first + "\" value=\"" + v.second) != std::string::npos;
                }))
                return state;
            lilv_state_free (state);
            runBlocks (r, 16);
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
        ADD_FAILURE() << "no saved state holds the values set";
        return nullptr;
    }

    // The bytes of the plug-in's block in a saved state, where its parameters' ids and values
    // stand as text. The framework's wrapper keeps the block as a string in its own base-64
    // form (toBase64).
    std::string savedXml (const LilvState* state)
    {
        char* turtle = lilv_state_to_string (world, &map, &unmap, state, "urn:quenmar:test-state", nullptr);
        const std::string text = turtle != nullptr ? turtle : "";
        lilv_free (turtle);
        const auto key = text.find ("StateString>");
        const auto open = text.find ('"', key), dot = text.find ('.', open), close = text.find ('"', open + 1);
        if (key == std::string::npos || open == std::string::npos || dot == std::string::npos || close == std::string::npos)
            return {};
        const auto bytes = fromBase64 (text.substr (open + 1, close - open - 1));
        return { bytes.begin(), bytes.end() };
    }

    // The plug-in's state string as the state interface saves and restores it, without lilv's
    // state documents: the framework's text of the state block under the plug-in's state key.
    std::string stateKey() { return std::string (pluginUri) + ":StateString"; }
    struct StateText
    {
        Lv2Host* host;
        std::string text;
    };
    const LV2_State_Interface* stateInterface (Running& r)
    {
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (r.instance, LV2_STATE__interface));
    }
    std::string saveText (Running& r)
    {
        StateText saved { this, {} };
        auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) {
            auto& s = *static_cast<StateText*> (h);
            if (key == s.host->map.map (s.host->map.handle, s.host->stateKey().c_str()))
                s.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        };
        stateInterface (r)->save (lilv_instance_get_handle (r.instance), store, &saved, 0, features.data());
        return saved.text;
    }
    LV2_State_Status restoreText (Running& r, const std::string& text)
    {
        StateText given { this, text };
        auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            auto& s = *static_cast<StateText*> (h);
            if (key != s.host->map.map (s.host->map.handle, s.host->stateKey().c_str()))
                return nullptr;
            *size = s.text.size() + 1;
            *type = s.host->map.map (s.host->map.handle, LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s.text.c_str();
        };
        return stateInterface (r)->restore (lilv_instance_get_handle (r.instance), retrieve, &given, 0, features.data());
    }

    static double rms (const std::vector<float>& x)
    {
        double sum = 0;
        for (float v : x)
            sum += static_cast<double> (v) * v;
        return std::sqrt (sum / static_cast<double> (x.size()));
    }

    // The amplifier stays silent until the factory capture has been built on the plug-in's
    // own threads; a host keeps running blocks meanwhile.
    bool runUntilSound (Running& r, int tries = 2000)
    {
        for (int t = 0; t < tries && rms (r.outL) < 0.01; ++t)
        {
            runBlocks (r, 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return rms (r.outL) >= 0.01;
    }

    uint32_t portIndex (const char* symbol)
    {
        auto* node = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);
        EXPECT_NE (port, nullptr) << symbol;
        return port != nullptr ? lilv_port_get_index (plugin, port) : 0;
    }

    // A message of the host's: a patch:Set of `parameter` to `value`, or a patch:Get of
    // `parameter` (of every parameter when none is named).
    struct Message
    {
        bool get;
        const char* parameter;
        float value = 0.0f;
    };

    // An empty sequence, or one holding a patch:Set of `parameter` to `value` at frame 0.
    void writeInput (AtomBuffer& buffer, const char* parameter = nullptr, float value = 0.0f)
    {
        if (parameter != nullptr)
            writeInput (buffer, { { false, parameter, value } });
        else
            writeInput (buffer, std::vector<Message> {});
    }

    void writeInput (AtomBuffer& buffer, const std::vector<Message>& messages)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        lv2_atom_forge_set_buffer (&forge, buffer.bytes, sizeof (buffer.bytes));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& m : messages)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, map.map (map.handle, m.get ? LV2_PATCH__Get : LV2_PATCH__Set));
            if (m.parameter != nullptr)
            {
                lv2_atom_forge_key (&forge, map.map (map.handle, LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, map.map (map.handle, (std::string (pluginUri) + ":" + m.parameter).c_str()));
            }
            if (! m.get)
            {
                lv2_atom_forge_key (&forge, map.map (map.handle, LV2_PATCH__value));
                lv2_atom_forge_float (&forge, m.value);
            }
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
    }

    // One block carrying `messages`; the values the plug-in announces in it replace those kept.
    void runMessages (Running& r, const std::vector<Message>& messages)
    {
        writeInput (r.control, messages);
        prepareOutput (r.notify);
        r.announced.clear();
        lilv_instance_run (r.instance, block);
        readAnnouncements (r);
    }

    void prepareOutput (AtomBuffer& buffer)
    {
        buffer.atom()->type = map.map (map.handle, LV2_ATOM__Chunk);
        buffer.atom()->size = sizeof (buffer.bytes) - sizeof (LV2_Atom);
    }
};

TEST_F (Lv2Host, InstantiatesAndFollowsAParameterSentThroughTheAtomPort)
{
    auto& r = start();
    // The bass chain plays the left input on both outputs. Once the cabinet has crossfaded to
    // its first impulse, an out_trim of -6 dB through patch:Set scales the output by that much.
    auto run = [&] (int count, const char* parameter = nullptr, float value = 0.0f) { runBlocks (r, count, parameter, value); };
    runUntilSound (r);
    // Both capture sides, their crossfade, the clean blend's background fit and the cabinet's
    // first render settle on the plug-in's own threads, later on a busy machine; the level is
    // taken once two blocks 16 apart agree. A late arrival can still move the level while the
    // trim is measured, so the measurement is taken again (trim back at 0 dB) when the ratio
    // misses; a trim that does not scale the output misses every time.
    auto settle = [&] {
        double settled = 0.0;
        for (int tries = 0; tries < 400; ++tries)
        {
            run (16);
            const double now = rms (r.outL);
            if (std::abs (now - settled) <= 0.002 * now)
                break;
            settled = now;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    };
    const double wanted = std::pow (10.0, -6.0 / 20.0);
    double ratio = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0)
        {
            run (4, "out_trim", 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        }
        settle();
        run (16);
        EXPECT_EQ (r.outL, r.outR);
        const double before = rms (r.outL);
        ASSERT_GT (before, 0.01);
        EXPECT_GE (r.latency, 48.0f);   // at least the output limiter's 1 ms look-ahead

        run (4, "out_trim", -6.0f);
        EXPECT_EQ (r.outL, r.outR);
        ratio = rms (r.outL) / before;
        if (std::abs (ratio - wanted) <= 0.02)
            break;
    }
    EXPECT_NEAR (ratio, wanted, 0.02);
}

// The latency the plug-in reports on its port is where the host finds its sound: with the
// amplifier, cabinet and every colouring stage off, an impulse comes out of both outputs that many
// samples late, once the amplifier's capture has landed and set the figure, at the capture's own
// rate and at rates where it resamples and the cabinet's impulse is converted. A stale or partial
// figure on the port puts the host's compensation off by the difference.
TEST_F (Lv2Host, AnImpulseComesOutWhereTheLatencyPortSaysOnceTheCaptureHasLanded)
{
    for (const double at : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << at << " Hz");
        rate = at;
        sampleRate = static_cast<float> (at);
        auto& r = start();
        runUntilSound (r);
        std::vector<Message> off;
        for (const char* id : { "preamp_on", "cab_on", "gate_on", "comp_on", "chorus_on", "delay_on", "reverb_on",
                                "octave_on", "filter_on", "bass_hpf_on", "bass_lpf_on" })
            off.push_back ({ false, id, 0.0f });
        runMessages (r, off);
        // The wire is sized again on the plug-in's own threads: the figure settles within seconds.
        float settled = -1.0f;
        for (int tries = 0; tries < 100 && ! (r.latency > 0.0f && r.latency == settled); ++tries)
        {
            settled = r.latency;
            runBlocks (r, 8);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        ASSERT_GE (r.latency, static_cast<float> (at / 1000.0));   // at least the output limiter's 1 ms look-ahead

        constexpr int in = 100;
        std::vector<float> left, right;
        for (int b = 0; b < 24; ++b)
        {
            std::fill (r.inL.begin(), r.inL.end(), 0.0f);
            std::fill (r.inR.begin(), r.inR.end(), 0.0f);
            if (b == 4)
                r.inL[in] = r.inR[in] = 0.25f;
            runBlocks (r, 1);
            left.insert (left.end(), r.outL.begin(), r.outL.end());
            right.insert (right.end(), r.outR.begin(), r.outR.end());
        }
        // Searched from the impulse's block on: the blocks before it end the sine's sound.
        const auto peakAt = [] (const std::vector<float>& out) {
            return std::max_element (out.begin() + 4 * block, out.end(), [] (float x, float y) { return std::abs (x) < std::abs (y); })
                   - out.begin();
        };
        const auto expected = 4 * block + in + static_cast<int> (r.latency);
        EXPECT_EQ (peakAt (left), expected) << "latency port " << r.latency;
        EXPECT_EQ (peakAt (right), expected) << "latency port " << r.latency;
        EXPECT_GT (std::abs (left[static_cast<size_t> (expected)]), 0.15f);
    }
}

// A value the host sets in the first block takes effect and stays while the plug-in's own
// threads finish setting up: the state saved later holds it, and a session reopened from that
// state hears every value from the plug-in, that one among them.
TEST_F (Lv2Host, AValueSetInTheFirstBlockIsKept)
{
    auto& r = start();
    runBlocks (r, 1, "out_trim", -24.0f);
    auto* taken = saveState (r, { { "out_trim", "-24" } });
    ASSERT_NE (taken, nullptr);
    lilv_state_free (taken);
    // Half a second more of the plug-in setting itself up, then the state a session keeps.
    for (int tries = 0; tries < 20; ++tries)
    {
        runBlocks (r, 16);
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
    }
    auto* state = saveState (r, { { "out_trim", "-24" } });
    ASSERT_NE (state, nullptr);
    auto& reopened = start();
    lilv_state_restore (state, reopened.instance, nullptr, nullptr, 0, features.data());
    runBlocks (reopened, 2);
    // Values that hold whatever devices this machine has: the host's trim, the layout's defaults.
    expectEveryValueAnnounced (reopened, { { "out_trim", -24.0f }, { "limiter_ceiling", -0.3f }, { "reverb_type", 3.0f },
                                           { "out_boost", 3.0f }, { "preamp_eq_b1_hz", 400.0f }, { "bypass", 0.0f } });
    lilv_state_free (state);
}

TEST_F (Lv2Host, ARestoreAnnouncesEveryValueItHolds)
{
    auto& saved = start();
    runBlocks (saved, 1, "out_trim", -12.5f);
    runBlocks (saved, 1, "reverb_type", 1.0f);
    runBlocks (saved, 1, "limiter_ceiling", -2.0f);
    runBlocks (saved, 1, "gate_on", 1.0f);
    auto* state = saveState (saved, { { "out_trim", "-12.5" }, { "reverb_type", "1" }, { "limiter_ceiling", "-2" }, { "gate_on", "1" } });
    ASSERT_NE (state, nullptr);
    const std::map<std::string, float> held = {
        { "out_trim", -12.5f }, { "reverb_type", 1.0f }, { "limiter_ceiling", -2.0f }, { "gate_on", 1.0f }
    };

    // A host reopening a session: a new instance restored before its first block.
    auto& reopened = start();
    lilv_state_restore (state, reopened.instance, nullptr, nullptr, 0, features.data());
    runBlocks (reopened, 2);
    expectEveryValueAnnounced (reopened, held);

    // A restore over a running instance announces every value again, changed or not.
    runBlocks (reopened, 1, "out_trim", 6.0f);
    runBlocks (reopened, 2);
    reopened.announced.clear();
    lilv_state_restore (state, reopened.instance, nullptr, nullptr, 0, features.data());
    runBlocks (reopened, 2);
    expectEveryValueAnnounced (reopened, held);
    lilv_state_free (state);
}
// A host asks for the values it should show with a patch:Get, of every parameter or of one, and
// hears each in the block that carried the question, as the plug-in holds it then: on a fresh
// instance before anything was restored or set, after a value set in the same block, and after
// a restore. (The framework's wrapper tells the bypass value every block, asked or not.)
TEST_F (Lv2Host, APatchGetIsAnsweredWithTheValuesHeldThen)
{
    auto& r = start();
    auto answered = [&] {
        auto values = r.announced;
        values.erase ("bypass");
        return values;
    };
    runMessages (r, { { true, nullptr } });
    expectEveryValueAnnounced (r, { { "out_trim", 0.0f }, { "limiter_ceiling", -0.3f }, { "reverb_type", 3.0f },
                                    { "out_boost", 3.0f }, { "preamp_eq_b1_hz", 400.0f }, { "bypass", 0.0f } });

    runMessages (r, { { false, "out_trim", -7.0f } });
    runMessages (r, { { true, "out_trim" } });
    EXPECT_EQ (answered(), (std::map<std::string, float> { { "out_trim", -7.0f } }));
    runMessages (r, { { false, "gate_on", 1.0f }, { true, "gate_on" }, { true, "no_such_parameter" } });
    EXPECT_EQ (answered(), (std::map<std::string, float> { { "gate_on", 1.0f } }));

    auto& other = start();
    runBlocks (other, 1, "limiter_ceiling", -2.0f);
    runBlocks (other, 1, "reverb_type", 1.0f);
    auto* state = saveState (other, { { "limiter_ceiling", "-2" }, { "reverb_type", "1" } });
    ASSERT_NE (state, nullptr);
    lilv_state_restore (state, r.instance, nullptr, nullptr, 0, features.data());
    runBlocks (r, 2);
    runMessages (r, {});
    EXPECT_TRUE (answered().empty());
    runMessages (r, { { true, nullptr } });
    expectEveryValueAnnounced (r, { { "out_trim", 0.0f }, { "limiter_ceiling", -2.0f }, { "reverb_type", 1.0f }, { "gate_on", 0.0f } });
    lilv_state_free (state);
}

// A host shows a choice or switch by its scale points and sends the chosen point's value: the
// points are the values the plug-in takes (an entry's index, 0 and 1 for a switch), and each
// declared default is one of them.
TEST_F (Lv2Host, ScalePointsAreThePlugInsValues)
{
    ASSERT_NE (plugin, nullptr);
    const auto declared = declaredParameters();
    EXPECT_EQ (declared.size(), 119u);
    int choices = 0;
    for (const auto& [id, d] : declared)
    {
        if (d.points.empty())
            continue;
        ++choices;
        std::vector<float> want;
        for (float v = d.minimum; v <= d.maximum; v += 1.0f)
            want.push_back (v);
        auto points = d.points;
        std::sort (points.begin(), points.end());
        EXPECT_EQ (points, want) << id;
        EXPECT_NE (std::find (points.begin(), points.end(), d.defaultValue), points.end()) << id << " default " << d.defaultValue;
    }
    EXPECT_GT (choices, 40);
    EXPECT_EQ (declared.at ("reverb_type").defaultValue, 3.0f);   // "Plate"
}

// A host shows the value it sent until the plug-in tells it another. A value the plug-in holds
// otherwise (past the range, clamped; between a parameter's steps, on the nearest one) is told
// back within a block or two, so the host's control shows what plays; a value held as sent is
// not echoed.
TEST_F (Lv2Host, AValueHeldOtherwiseThanSentIsToldBack)
{
    auto& r = start();
    runBlocks (r, 2);
    struct Case { const char* id; float sent, held; };
    const Case cases[] = {
        { "out_trim", 100.0f, 24.0f }, { "out_trim", -1e9f, -24.0f }, { "limiter_ceiling", 0.0f, -0.1f },
        { "in_trim", 0.04f, 0.0f }, { "delay_time_ms", 350.4f, 350.0f }, { "reverb_type", 2.4f, 2.0f },
        { "reverb_type", 9.0f, 5.0f }, { "preamp_sel1", 3.6f, 4.0f }, { "gate_threshold", -5.0f, -10.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " sent " << c.sent);
        runMessages (r, { { false, c.id, c.sent } });
        std::map<std::string, float> told = r.announced;
        runMessages (r, {});
        told.insert (r.announced.begin(), r.announced.end());
        ASSERT_TRUE (told.count (c.id)) << "never told";
        EXPECT_NEAR (told.at (c.id), c.held, 1e-4f);
    }
    for (const auto& [id, value] : { std::pair { "out_trim", -6.0f }, std::pair { "reverb_type", 1.0f }, std::pair { "gate_on", 1.0f } })
    {
        runMessages (r, { { false, id, value } });
        std::map<std::string, float> told = r.announced;
        runMessages (r, {});
        told.insert (r.announced.begin(), r.announced.end());
        EXPECT_EQ (told.count (id), 0u) << id << " held as sent, told back " << told[id];
    }
}

// What an audio thread runs: blocks, one after another, until it is cancelled at any
// instruction (as JACK cancels a closing client's thread). Nothing here needs unwinding.
struct Spin
{
    LilvInstance* instance;
    AtomBuffer* notify;
    uint32_t chunk;
    std::atomic<long> blocks { 0 };
};

void* spinBlocks (void* given)
{
    auto* spin = static_cast<Spin*> (given);
    pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    for (;;)
    {
        spin->notify->atom()->type = spin->chunk;
        spin->notify->atom()->size = sizeof (spin->notify->bytes) - sizeof (LV2_Atom);
        lilv_instance_run (spin->instance, Lv2Host::block);
        spin->blocks.fetch_add (1, std::memory_order_relaxed);
    }
    return nullptr;
}

// A host that cancels its audio thread while the plug-in is in a block: the thread ends, and the
// process lives on (an unwind through the plug-in's block would meet frames that cannot be
// unwound, and the runtime would abort the host).
TEST_F (Lv2Host, AnAudioThreadCancelledMidBlockEndsCleanly)
{
    auto& r = start();
    ASSERT_TRUE (runUntilSound (r));
    writeInput (r.control);
    Spin spin { r.instance, &r.notify, map.map (map.handle, LV2_ATOM__Chunk) };
    for (int round = 0; round < 20; ++round)
    {
        pthread_t thread;
        ASSERT_EQ (pthread_create (&thread, nullptr, spinBlocks, &spin), 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (20 + 7 * round));
        pthread_cancel (thread);
        ASSERT_EQ (pthread_join (thread, nullptr), 0);
    }
    EXPECT_GT (spin.blocks.load(), 100);
    runBlocks (r, 4);
    EXPECT_GT (rms (r.outL), 0.01);
}

TEST_F (Lv2Host, AProjectWhoseCabinetImpulseIsCraftedRestoresAndPlaysOn)
{
    auto& r = start();
    ASSERT_TRUE (runUntilSound (r));
    // The saved state names its drawn cabinet's impulse and its description; the project
    // restored here carries, in its place, the headers that killed and froze the plug-in's
    // message thread (the framework's WAV reader dividing by the stated byte rate, and walking a
    // LIST chunk that claims more than remains).
    const auto saved = fromBase64 (saveText (r));
    ASSERT_GT (saved.size(), 8u);
    for (const auto& crafted : { quen::test::audio::craftedAudio()[0], quen::test::audio::craftedAudio()[1] })
    {
        const auto key = contentKey (crafted.bytes);
        const auto project = toBase64 (withEmbeddedImpulse (saved, crafted.bytes));
        ASSERT_EQ (restoreText (r, project), LV2_STATE_SUCCESS) << crafted.name;
        // The apply runs on the plug-in's message thread; until it has, a save returns the
        // project as given. Then the refused impulse is not saved again, and the cabinet is drawn
        // anew from the description: the state names another impulse, and the sound goes on.
        bool redrawn = false;
        for (int tries = 0; tries < 800 && ! redrawn; ++tries)
        {
            runBlocks (r, 4);
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
            const auto now = saveText (r);
            const auto block = fromBase64 (now);
            redrawn = now != project && std::string (block.begin(), block.end()).find (key) == std::string::npos;
        }
        ASSERT_TRUE (redrawn) << crafted.name << ": the restore did not finish or kept the refused impulse";
        ASSERT_TRUE (runUntilSound (r)) << crafted.name;
    }
}

// A session's state string is any text: the saved one mutated as text (any character changed,
// cut or copied, which the base64 reader meets) and as the block it decodes to (which the state
// reader meets) restores or is refused, within a second each, while blocks run between; then
// the saved state restores and plays. QUEN_FUZZ_SECONDS bounds the loop (default 2).
TEST_F (Lv2Host, MutatedStateStringsRestoreOrAreRefusedAndThePlugInPlaysOn)
{
    auto& r = start();
    ASSERT_TRUE (runUntilSound (r));
    const auto saved = saveText (r);
    const auto block = fromBase64 (saved);
    ASSERT_GT (block.size(), 8u);

    const double seconds = quen::test::fuzzSeconds();
    quen::test::FuzzPick pick (quen::test::fuzzSeed (6502));
    auto mutate = [&] (auto b) {
        const auto seed = b;
        for (int edits = 1 + (int) pick (4); edits-- > 0;)
        {
            const size_t at = pick (b.size() + 1);
            switch (pick (5))
            {
                case 0: if (! b.empty()) b[pick (b.size())] = (char) (1 + pick (255)); break;
                case 1: b.insert (b.begin() + (std::ptrdiff_t) at, (char) (1 + pick (255))); break;
                case 2: if (at < b.size()) b.erase (b.begin() + (std::ptrdiff_t) at, b.begin() + (std::ptrdiff_t) std::min (b.size(), at + 1 + pick (64))); break;
                case 3: b.resize (at); break;
                default: { const size_t from = pick (seed.size()); const size_t n = std::min (seed.size() - from, 1 + pick (512));
                           b.insert (b.begin() + (std::ptrdiff_t) at, seed.begin() + (std::ptrdiff_t) from, seed.begin() + (std::ptrdiff_t) (from + n)); }
            }
        }
        return b;
    };
    // The restore is applied on the plug-in's message thread; until then a save gives back the
    // text as it was handed over, after it the state the plug-in holds, which is never the
    // mutated text itself, whether it was refused or read (the plug-in writes its own form).
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    int runs = 0, applied = 0;
    while (runs < 40 || std::chrono::steady_clock::now() < end)
    {
        const std::string text = runs % 2 == 0 ? mutate (saved) : toBase64 (mutate (block));
        ++runs;
        if (text == saved)
            continue;
        const auto started = std::chrono::steady_clock::now();
        restoreText (r, text);
        bool done = false;
        while (! done && std::chrono::steady_clock::now() - started < std::chrono::seconds (1))
        {
            runBlocks (r, 1);
            done = saveText (r) != text;
        }
        applied += done;
    }
    RecordProperty ("runs", runs);
    EXPECT_GT (applied, runs * 9 / 10) << "restores not applied within a second";
    ASSERT_EQ (restoreText (r, saved), LV2_STATE_SUCCESS);
    ASSERT_TRUE (runUntilSound (r));
}
} // namespace
