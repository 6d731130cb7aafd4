// The Standalone application: the framework's plug-in window and settings file
// ("~/.config/Quenmar Bass.settings"), with what a desktop user needs on top of it:
//  - `--help` and `--version` print and exit, with or without a display; any other argument is a
//    usage error;
//  - without a display it says so and exits with status 1 instead of crashing while placing the
//    window;
//  - the audio input is live from the first start (see inputLiveOnFirstStart);
//  - while no audio device is open, the title bar says so and opens the Audio/MIDI settings on a
//    click (and the same is said once on standard error); in full screen, where there is no title
//    bar, the notice sits below the framework's muted-input notice instead of over it;
//  - Options > "Load a saved state..." reads a regular file of at most 256 MiB only, and says why
//    it did not otherwise; "Save current state..." writes through the product's output writer,
//    so a link stays a link, a replaced file keeps its mode and a failed write keeps the old file,
//    and a FIFO no process reads is refused at once rather than waited for with the window held;
//  - SIGTERM ends it the way closing the window does: the plug-in state, the window position and
//    the audio setup are written before it exits;
//  - the settings file is written through the product's output writer, so a link stays a link
//    and the file keeps its mode.
#include <juce_core/system/juce_TargetPlatform.h>
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "appkit/FileWrite.h"
#include "processor/Product.h"
#include "processor/StateFile.h"
#include "processor/UpdateStore.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr const char* noDeviceText = "No audio device was found. Start JACK or connect a sound card, then choose it "
                                     "under Options > Audio/MIDI Settings.";

// The plug-in window with a notice while the device manager has no device open: in the title
// bar, or in full screen (no title bar) on the editor's top edge, below the framework's notice
// that the input is muted when that shows. A device that closed on its own (a JACK server that
// went away) stays the manager's current one and tells it nothing: the window looks once a second.
class StandaloneWindow final : public juce::StandaloneFilterWindow,
                               private juce::ChangeListener,
                               private juce::Value::Listener,
                               private juce::Timer
{
public:
    StandaloneWindow (const juce::String& title, juce::PropertySet* settings)
        : juce::StandaloneFilterWindow (title,
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                            juce::ResizableWindow::backgroundColourId),
                                        settings, false)
    {
        deviceNotice.setButtonText ("No audio device was found. Start JACK or connect a sound card, then click here to choose it.");
        deviceNotice.setTooltip (noDeviceText);
        deviceNotice.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgoldenrodyellow);
        deviceNotice.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        deviceNotice.onClick = [this] { pluginHolder->showAudioSettingsDialog(); };
        juce::Component::addChildComponent (deviceNotice);
        getDeviceManager().addChangeListener (this);
        // The framework's muted-input notice moves the editor down when it shows or hides.
        inputMuted.referTo (pluginHolder->getMuteInputValue());
        inputMuted.addListener (this);
        showDeviceState();
        if (deviceNotice.isVisible())
            std::cerr << JucePlugin_Name << ": " << noDeviceText << std::endl;
        startTimer (1000);
    }

    ~StandaloneWindow() override
    {
        inputMuted.removeListener (this);
        getDeviceManager().removeChangeListener (this);
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        placeDeviceNotice();
    }

private:
    // The framework's Options menu, item for item, but for the saved state's two items. The
    // framework's loader reads whatever file is picked whole (a FIFO blocks the window for good,
    // a disk image fills memory); this one reads a regular file within the state bound only, and
    // says why it did not. The framework's saver renames a new file of the umask's mode over the
    // one picked, a link or a FIFO included, and renames it even when its bytes did not all
    // reach the disk (a full disk lost the old state); this one writes as every other output is.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem (1, TRANS ("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem (2, TRANS ("Save current state..."));
        m.addItem (3, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (4, TRANS ("Reset to default state"));
        m.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<StandaloneWindow> (this)] (int result) {
            if (safe == nullptr || result == 0)
                return;
            if (result == 2)
                safe->askUserToSaveState();
            else if (result == 3)
                safe->askUserToLoadState();
            else
                safe->handleMenuResult (result);
        });
    }

    void askUserToLoadState()
    {
        chooseStateFile (TRANS ("Load a saved state"), juce::FileBrowserComponent::openMode, [] (StandaloneWindow& w, const juce::File& file) {
            juce::MemoryBlock data;
            if (const auto why = veldra::state::readStateFile (file, data); why.isNotEmpty())
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                        "\"" + file.getFullPathName() + "\" " + why + ".");
            else
                w.pluginHolder->processor->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
        });
    }

    void askUserToSaveState()
    {
        chooseStateFile (TRANS ("Save current state"), juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                         [] (StandaloneWindow& w, const juce::File& file) {
                             juce::MemoryBlock data;
                             w.pluginHolder->processor->getStateInformation (data);
                             // On the message thread: a FIFO nobody reads is refused at once,
                             // not waited for with the window held.
                             if (const auto why = kestrune::appkit::writeFile (file, data, kestrune::appkit::ReaderWait::none);
                                 why.isNotEmpty())
                                 juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst saving"),
                                                                         "\"" + file.getFullPathName() + "\" could not be written (" + why
                                                                             + "). What was there is kept.");
                         });
    }

    // A state file picked from the last one's folder: `use` runs with the file chosen, while the
    // window still stands, and the folder is kept for the next choice.
    void chooseStateFile (const juce::String& title, int mode, std::function<void (StandaloneWindow&, const juce::File&)> use)
    {
        stateChooser = std::make_unique<juce::FileChooser> (title, pluginHolder->getLastFile());
        stateChooser->launchAsync (mode | juce::FileBrowserComponent::canSelectFiles,
                                   [safe = juce::Component::SafePointer<StandaloneWindow> (this), use = std::move (use)] (const juce::FileChooser& fc) {
                                       const auto file = fc.getResult();
                                       if (safe == nullptr || file == juce::File())
                                           return;
                                       safe->pluginHolder->setLastFile (fc);
                                       use (*safe, file);
                                   });
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { showDeviceState(); }
    void valueChanged (juce::Value&) override { placeDeviceNotice(); }
    void timerCallback() override
    {
        if (noDeviceOpen() != deviceNotice.isVisible())
            showDeviceState();
    }

    bool noDeviceOpen()
    {
        auto* device = getDeviceManager().getCurrentAudioDevice();
        return device == nullptr || ! device->isOpen();
    }

    void showDeviceState()
    {
        deviceNotice.setVisible (noDeviceOpen());
        placeDeviceNotice();
    }

    // In the title bar between the Options button and the window buttons. In full screen there is
    // no title bar and the editor fills the window below the framework's muted-input notice; the
    // editor draws itself and its children through OpenGL, over any sibling laid on it, so there the
    // notice becomes the editor's child, centred on its top edge.
    void placeDeviceNotice()
    {
        auto* editor = getAudioProcessor() != nullptr ? getAudioProcessor()->getActiveEditor() : nullptr;
        const auto bar = getTitleBarArea();
        juce::Component* host = bar.isEmpty() && editor != nullptr ? static_cast<juce::Component*> (editor) : this;
        if (deviceNotice.getParentComponent() != host)
            host->juce::Component::addChildComponent (deviceNotice);
        if (host == this)
        {
            const int h = bar.getHeight(), left = bar.getX() + 76, right = bar.getRight() - 2 * h - 8;
            deviceNotice.setBounds (left, bar.getY() + 3, juce::jmax (0, right - left), h - 6);
        }
        else
        {
            const int width = juce::jmin (host->getWidth() - 16, deviceNotice.getBestWidthForHeight (noticeHeight) + 40);
            deviceNotice.setBounds ((host->getWidth() - width) / 2, 3, width, noticeHeight);
        }
        deviceNotice.toFront (false);
    }

    static constexpr int noticeHeight = 22;
    juce::TextButton deviceNotice;
    juce::Value inputMuted;
    std::unique_ptr<juce::FileChooser> stateChooser;
};

constexpr const char* usageText =
    "Usage: quenmar-bass [--help | --version]\n"
    "\n"
    "Quenmar Bass, the bass amplifier and cabinet simulator, in a window of its own. It plays\n"
    "through JACK or ALSA (choose under Options > Audio/MIDI Settings) and keeps its window, audio\n"
    "setup and sound in ~/.config/Quenmar Bass.settings. Its input is live from the first start;\n"
    "where the input is a microphone near the speakers, tick \"Mute audio input\" there.\n"
    "\n"
    "  --help     print this and exit\n"
    "  --version  print the version and exit\n";

// The framework's key for its "Mute audio input" switch in the settings file.
constexpr const char* muteInputKey = "shouldMuteInput";

// A bass amplifier's input is an instrument (a bass on an interface's instrument input, or a
// JACK port), not a microphone that hears the speakers, so the framework's guard against a
// feedback loop, which mutes the input until the user finds the switch, would leave a first
// start silent for no reason. Until the user has chosen, the input is live; the switch stays in
// the Audio/MIDI settings and its choice is kept.
void inputLiveOnFirstStart (juce::PropertySet& settings)
{
    if (! settings.containsKey (muteInputKey))
        settings.setValue (muteInputKey, false);
}

// SIGTERM reaches the message thread through a pipe: the handler only writes one byte to it.
int terminationPipe[2] = { -1, -1 };

void onTerminate (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (terminationPipe[1], &byte, 1);
}

// Writes the window's settings file as the framework would, in the same XML and as long after a
// change, but through the product's output writer: the framework renames a new file of the
// umask's mode over it, so a settings file that is a link (a user's kept configuration) was
// replaced by a copy and a private one came out readable by all. Message thread.
class SettingsWriter final : private juce::ChangeListener, private juce::Timer
{
public:
    explicit SettingsWriter (juce::PropertiesFile& settingsFile) : file (settingsFile) { file.addChangeListener (this); }
    ~SettingsWriter() override { file.removeChangeListener (this); }

    // Writes what changed since the last write; the framework then finds nothing left to save.
    void writeIfNeeded()
    {
        stopTimer();
        kestrune::appkit::writeProperties (file);
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { startTimer (saveDelayMs); }
    void timerCallback() override { writeIfNeeded(); }

    static constexpr int saveDelayMs = 3000;
    juce::PropertiesFile& file;
};

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        options.millisecondsBeforeSaving = -1;   // written by settingsWriter instead
        appProperties.setStorageParameters (options);
        // The window's settings are read by the framework's recursive XML parser: a file it
        // cannot read safely is set aside before the first read, and the window starts afresh.
        veldra::prefs::setAsideUnsafeSettings (options.getDefaultFile());
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return veldra::quen::product().version; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (handledCommandLine())
            return;
        // Without a display the window has no screen to be placed on.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << JucePlugin_Name << ": no display was found (is DISPLAY set to a running X server?)"
                      << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }
        watchTermination();
        settingsWriter = std::make_unique<SettingsWriter> (*appProperties.getUserSettings());
        inputLiveOnFirstStart (*appProperties.getUserSettings());
        mainWindow = std::make_unique<StandaloneWindow> (getApplicationName(), appProperties.getUserSettings());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        if (terminationPipe[0] >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (terminationPipe[0]);
        mainWindow = nullptr;
        if (settingsWriter != nullptr)
            settingsWriter->writeIfNeeded();
        settingsWriter = nullptr;
        appProperties.saveIfNeeded();
    }

    // The window's close button, the desktop's quit request and SIGTERM all end here.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    // `--help` and `--version` print and end the run with status 0; any other argument ends it
    // with the usage on standard error and status 1. True when the run ends here.
    bool handledCommandLine()
    {
        const auto args = getCommandLineParameterArray();
        if (args.isEmpty())
            return false;
        const auto& first = args[0];
        if (args.size() == 1 && (first == "--help" || first == "-h"))
            std::cout << usageText << std::flush;
        else if (args.size() == 1 && first == "--version")
            std::cout << getApplicationName() << " " << getApplicationVersion() << std::endl;
        else
        {
            const auto& unknown = first == "--help" || first == "-h" || first == "--version" ? args[1] : first;
            std::cerr << "quenmar-bass: unknown argument '" << unknown << "'\n" << usageText << std::flush;
            setApplicationReturnValue (1);
        }
        quit();
        return true;
    }

    void watchTermination()
    {
        if (::pipe2 (terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback (terminationPipe[0], [this] (int fd) {
            char bytes[16];
            while (::read (fd, bytes, sizeof (bytes)) > 0)
            {
            }
            systemRequestedQuit();
        });
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (SIGTERM, &action, nullptr);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<SettingsWriter> settingsWriter;
    std::unique_ptr<StandaloneWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }
