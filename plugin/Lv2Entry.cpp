// The LV2 entry a host loads. It wraps the framework's LV2 entry (built under other names, see
// CMakeLists.txt) and adds what that entry lacks: an answer to the host's patch:Get. The
// framework's wrapper reads only patch:Set from the host and tells a value only when it
// changes, so a host that asks for the values it should show (as Ardour does once it has made
// or restored an instance) was never answered. Here a patch:Get without a property asks for
// every parameter, one with a property for that parameter: the entry reports the asked values
// through the wrapper's own notification path before handing the block to the wrapper, which
// then sends a patch:Set of each at the end of that block, with the value the parameter holds
// at that moment, after any restore and any value the host set in the same block.
//
// The wrapper tells the host nothing of a value the host set, taking it as held as sent. A
// value past the parameter's range is held clamped and one between its steps on the nearest
// step, so a host went on showing what it sent (an out_trim of 100 dB, a choice at 2.4) while
// the plug-in played another value. Such a patch:Set is reported the same way, and the host
// hears the value held at the end of the block; a value held as sent is not echoed.
//
// Everything else passes through unchanged. The host's handle is this entry's instance, which
// holds the framework's; the state interface and the UI (which reaches the plug-in through
// instance access) are handed the framework's handle.
#include "HostedValues.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* quenFrameworkLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* quenFrameworkLv2UiDescriptor (uint32_t index);

namespace
{
const LV2_Descriptor& framework() { return *quenFrameworkLv2Descriptor (0); }

struct Instance
{
    LV2_Handle inner = nullptr;
    juce::AudioProcessor* processor = nullptr;
    uint32_t controlPort = UINT32_MAX;   // none known without the processor
    const LV2_Atom_Sequence* control = nullptr;
    LV2_URID sequence = 0, object = 0, blank = 0, get = 0, set = 0, property = 0, value = 0, subject = 0, urid = 0, plugin = 0;
    LV2_URID atomBool = 0, atomInt = 0, atomLong = 0, atomFloat = 0, atomDouble = 0;
    // Each parameter's URID (the plug-in's URI, ":" and the parameter's id, as the wrapper names
    // it) beside the parameter, sorted by URID.
    std::vector<std::pair<LV2_URID, juce::AudioProcessorParameter*>> parameters;

    juce::AudioProcessorParameter* find (const LV2_Atom* key) const
    {
        if (key == nullptr || key->type != urid)
            return nullptr;
        const auto k = reinterpret_cast<const LV2_Atom_URID*> (key)->body;
        const auto it = std::lower_bound (parameters.begin(), parameters.end(), k,
                                          [] (const auto& entry, LV2_URID u) { return entry.first < u; });
        return it != parameters.end() && it->first == k ? it->second : nullptr;
    }

    void answer (const LV2_Atom_Object& message) const
    {
        const LV2_Atom* asked = nullptr;
        lv2_atom_object_get (&message, property, &asked, 0);
        if (asked == nullptr)
        {
            for (const auto& entry : parameters)
                veldra::hosted::reportValue (*entry.second);
            return;
        }
        if (auto* parameter = find (asked))
            veldra::hosted::reportValue (*parameter);
    }

    // The number a patch:Set's value atom holds, read as the wrapper reads it.
    bool number (const LV2_Atom* atom, double& out) const
    {
        if (atom == nullptr)
            return false;
        const auto* body = atom + 1;
        if ((atom->type == atomBool || atom->type == atomInt) && atom->size >= sizeof (int32_t))
            out = *reinterpret_cast<const int32_t*> (body);
        else if (atom->type == atomLong && atom->size >= sizeof (int64_t))
            out = static_cast<double> (*reinterpret_cast<const int64_t*> (body));
        else if (atom->type == atomFloat && atom->size >= sizeof (float))
            out = *reinterpret_cast<const float*> (body);
        else if (atom->type == atomDouble && atom->size >= sizeof (double))
            out = *reinterpret_cast<const double*> (body);
        else
            return false;
        return true;
    }

    // A patch:Set of a value the parameter will hold otherwise is reported, so the wrapper tells
    // the host the value held once it has set it. The held value is the sent one as the wrapper
    // passes it on (made a 0..1 position on the parameter's range) and as the parameter stores
    // that position (clamped, on its nearest step).
    void tellHeldOtherwise (const LV2_Atom_Object& message) const
    {
        const LV2_Atom *about = nullptr, *key = nullptr, *given = nullptr;
        lv2_atom_object_get (&message, subject, &about, property, &key, value, &given, 0);
        if (about != nullptr && (about->type != urid || reinterpret_cast<const LV2_Atom_URID*> (about)->body != plugin))
            return;
        double sent = 0.0;
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (find (key));
        if (ranged == nullptr || ! number (given, sent))
            return;
        const float asFloat = static_cast<float> (sent);
        const float held = ranged->convertFrom0to1 (ranged->convertTo0to1 (asFloat));
        // A value that is no number is settled by the processor's own tick, which tells the host.
        if (! std::isfinite (asFloat) || ! std::isfinite (held))
            return;
        if (std::abs (held - asFloat) > 1.0e-5f * std::max (1.0f, std::abs (asFloat)))
            veldra::hosted::reportValue (*ranged);
    }

    // Answers every patch:Get in the block's control input, and reports every patch:Set of a
    // value held otherwise.
    void answerRequests() const
    {
        if (control == nullptr || processor == nullptr || control->atom.type != sequence)
            return;
        LV2_ATOM_SEQUENCE_FOREACH (control, event)
        {
            if (event->body.type != object && event->body.type != blank)
                continue;
            const auto& message = *reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (message.body.otype == get)
                answer (message);
            else if (message.body.otype == set && event->body.type == object)
                tellHeldOtherwise (message);
        }
    }
};

const LV2_URID_Map* findMap (const LV2_Feature* const* features)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*f)->data);
    return nullptr;
}

std::unique_ptr<Instance> wrap (LV2_Handle inner, juce::AudioProcessor* processor, const LV2_URID_Map& map)
{
    auto self = std::make_unique<Instance>();
    self->inner = inner;
    self->processor = processor;
    auto id = [&] (const char* uri) { return map.map (map.handle, uri); };
    self->sequence = id (LV2_ATOM__Sequence);
    self->object = id (LV2_ATOM__Object);
    self->blank = id (LV2_ATOM__Blank);
    self->get = id (LV2_PATCH__Get);
    self->set = id (LV2_PATCH__Set);
    self->property = id (LV2_PATCH__property);
    self->value = id (LV2_PATCH__value);
    self->subject = id (LV2_PATCH__subject);
    self->urid = id (LV2_ATOM__URID);
    self->plugin = id (JucePlugin_LV2URI);
    self->atomBool = id (LV2_ATOM__Bool);
    self->atomInt = id (LV2_ATOM__Int);
    self->atomLong = id (LV2_ATOM__Long);
    self->atomFloat = id (LV2_ATOM__Float);
    self->atomDouble = id (LV2_ATOM__Double);
    if (processor != nullptr)
    {
        // The wrapper numbers its ports audio first; the control input follows them.
        self->controlPort = static_cast<uint32_t> (processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels());
        for (auto* parameter : processor->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            {
                const auto uri = juce::String (JucePlugin_LV2URI) + ":" + juce::URL::addEscapeChars (withId->paramID, true);
                self->parameters.emplace_back (id (uri.toRawUTF8()), parameter);
            }
        std::sort (self->parameters.begin(), self->parameters.end(),
                   [] (const auto& a, const auto& b) { return a.first < b.first; });
    }
    return self;
}

Instance& self (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    const auto* map = findMap (features);
    if (map == nullptr)
        return nullptr;   // the framework's entry refuses such a host too
    veldra::hosted::takeProcessorMadeOnThisThread();
    auto* inner = framework().instantiate (&framework(), rate, bundle, features);
    auto* processor = veldra::hosted::takeProcessorMadeOnThisThread();
    if (inner == nullptr)
        return nullptr;
    try
    {
        return wrap (inner, processor, *map).release();
    }
    catch (const std::bad_alloc&)
    {
        framework().cleanup (inner);
        return nullptr;
    }
}

const LV2_State_Interface* frameworkState()
{
    return static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features) {
        return frameworkState()->save (self (h).inner, store, state, flags, features);
    },
    [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags,
        const LV2_Feature* const* features) { return frameworkState()->restore (self (h).inner, retrieve, state, flags, features); },
};

const void* extensionData (const char* uri)
{
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return frameworkState() != nullptr ? &stateInterface : nullptr;
    // The framework's other extension (the build's Turtle writer) takes no instance.
    return framework().extension_data (uri);
}

// The framework's UI, made with the instance-access feature pointing at the framework's
// instance rather than this entry's.
LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    const auto& ui = *quenFrameworkLv2UiDescriptor (0);
    std::vector<LV2_Feature> given;
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        given.push_back (**f);
    for (auto& f : given)
        if (std::strcmp (f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr)
            f.data = self (f.data).inner;
    std::vector<const LV2_Feature*> list;
    for (auto& f : given)
        list.push_back (&f);
    list.push_back (nullptr);
    return ui.instantiate (&ui, pluginUri, bundle, write, controller, widget, list.data());
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor {
        framework().URI,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data) {
            auto& s = self (h);
            if (port == s.controlPort)
                s.control = static_cast<const LV2_Atom_Sequence*> (data);
            framework().connect_port (s.inner, port, data);
        },
        [] (LV2_Handle h) {
            if (framework().activate != nullptr)
                framework().activate (self (h).inner);
        },
        [] (LV2_Handle h, uint32_t frames) {
            // A host may cancel its audio thread (JACK does when a client closes, asynchronously
            // at any instruction), and the unwind must not start inside the block: frames of the
            // framework and of the processor there cannot be unwound (noexcept), and the runtime
            // would abort. Cancellation is held off for the block, so a cancel waiting meanwhile
            // acts only once the block is done. The type is made deferred as well as the state
            // disabled: the C library's cancel signal, sent while the thread was still
            // cancellable at once and arriving after the state was disabled, acts on the type
            // alone. Setting either neither allocates nor locks.
            int type = PTHREAD_CANCEL_DEFERRED, state = PTHREAD_CANCEL_ENABLE;
            pthread_setcanceltype (PTHREAD_CANCEL_DEFERRED, &type);
            pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &state);
            auto& s = self (h);
            s.answerRequests();
            framework().run (s.inner, frames);
            pthread_setcancelstate (state, nullptr);
            pthread_setcanceltype (type, nullptr);
        },
        [] (LV2_Handle h) {
            if (framework().deactivate != nullptr)
                framework().deactivate (self (h).inner);
        },
        [] (LV2_Handle h) {
            framework().cleanup (self (h).inner);
            delete &self (h);
        },
        extensionData,
    };
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* ui = quenFrameworkLv2UiDescriptor (index);
    if (ui == nullptr)
        return nullptr;
    static const LV2UI_Descriptor descriptor { ui->URI, instantiateUi, ui->cleanup, ui->port_event, ui->extension_data };
    return &descriptor;
}
